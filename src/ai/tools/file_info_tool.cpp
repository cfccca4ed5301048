/*
 * Describes one path as lines of text. A single stat of the resolved path chooses between the
 * directory and the file branch and supplies the size, time and mode. The type is judged from the
 * name alone, through two tables, and only the line count reads a file's contents. A count that
 * cannot be had drops its line without failing the call.
 */
#include "ai/tools/file_info_tool.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "ai/tools/arguments.h"
#include "ai/tools/sandbox.h"
#include "ai/tools/schema.h"
#include "ai/tools/text_files.h"
#include "framework/clock.h"
#include "framework/files.h"
#include "framework/utf8.h"
#include "workspace/path_guard.h"

namespace quirel {
namespace {

// Matched against the whole name, case included, and ahead of the extensions: "package.json" is a
// Node.js manifest, not JSON data.
constexpr std::pair<std::string_view, std::string_view> kTypesByName[] = {
    {"Makefile", "Makefile"},
    {"makefile", "Makefile"},
    {"Dockerfile", "Dockerfile"},
    {".gitignore", "Git ignore rules"},
    {"package.json", "Node.js manifest"},
    {"Cargo.toml", "Cargo manifest"},
};

// Keys are written in lower case and without the dot, because they are compared with the result of
// lower_extension; an upper-case key would never match.
constexpr std::pair<std::string_view, std::string_view> kTypesByExtension[] = {
    {"rs", "Rust source"},
    {"ts", "TypeScript source"},
    {"tsx", "TypeScript source"},
    {"js", "JavaScript source"},
    {"jsx", "JavaScript source"},
    {"py", "Python source"},
    {"go", "Go source"},
    {"java", "Java source"},
    {"c", "C source"},
    {"cpp", "C++ source"},
    {"cc", "C++ source"},
    {"cxx", "C++ source"},
    {"h", "C/C++ header"},
    {"hpp", "C/C++ header"},
    {"rb", "Ruby source"},
    {"php", "PHP source"},
    {"swift", "Swift source"},
    {"kt", "Kotlin source"},
    {"dart", "Dart source"},
    {"vue", "Vue component"},
    {"svelte", "Svelte component"},
    {"html", "HTML document"},
    {"htm", "HTML document"},
    {"css", "Stylesheet"},
    {"scss", "Stylesheet"},
    {"sass", "Stylesheet"},
    {"less", "Stylesheet"},
    {"json", "JSON data"},
    {"yaml", "YAML data"},
    {"yml", "YAML data"},
    {"toml", "TOML config"},
    {"xml", "XML document"},
    {"md", "Markdown document"},
    {"markdown", "Markdown document"},
    {"txt", "Plain text"},
    {"sh", "Shell script"},
    {"bash", "Shell script"},
    {"zsh", "Shell script"},
    {"sql", "SQL script"},
    {"png", "PNG image"},
    {"jpg", "JPEG image"},
    {"jpeg", "JPEG image"},
    {"gif", "GIF image"},
    {"svg", "SVG image"},
    {"webp", "WebP image"},
    {"pdf", "PDF document"},
    {"doc", "Word document"},
    {"docx", "Word document"},
    {"xls", "Excel spreadsheet"},
    {"xlsx", "Excel spreadsheet"},
    {"ppt", "PowerPoint presentation"},
    {"pptx", "PowerPoint presentation"},
    {"zip", "ZIP archive"},
    {"tar", "TAR archive"},
    {"gz", "Gzip archive"},
    {"exe", "Windows executable"},
    {"dll", "Windows library"},
    {"so", "Shared library"},
    {"dylib", "macOS dynamic library"},
    {"lock", "Lock file"},
    {"log", "Log file"},
    {"env", "Environment config"},
    {"conf", "Configuration file"},
    {"cfg", "Configuration file"},
    {"ini", "Configuration file"},
    {"properties", "Properties file"},
};

// The lower-cased extension; none for a name whose only dot leads or whose
// extension is not UTF-8.
std::optional<std::string> lower_extension(std::string_view file_name) {
  auto extension = split_file_name(file_name).extension;
  if (!extension || !is_valid_utf8(*extension)) return std::nullopt;
  return lower_case(*extension);
}

// Counts direct entries, hidden ones included, without descending. The "." and ".." that readdir
// lists are left out. A folder that cannot be opened gives 0, the same as an empty one.
uint64_t count_children(const std::string& folder) {
  DIR* handle = ::opendir(folder.c_str());
  if (handle == nullptr) return 0;
  uint64_t count = 0;
  while (const dirent* item = ::readdir(handle)) {
    std::string_view name = item->d_name;
    if (name != "." && name != "..") ++count;
  }
  ::closedir(handle);
  return count;
}

// Lines of a file that reads whole as UTF-8; nothing otherwise. Streamed,
// so a file of any size is counted in the memory of one piece.
std::optional<uint64_t> count_lines(const std::string& path) {
  auto file = RegularFile::open(path);
  if (!file) return std::nullopt;
  uint64_t lines = 0;
  // Starting with a line feed makes an empty file count 0 lines. Otherwise an unended last line
  // adds one: "a\nb" has one feed and gives 2, and "a\nb\n" gives 2 as well.
  char last = '\n';
  bool valid = true;
  std::string piece;  // an incomplete character left by the last piece, then this one
  auto read = read_chunks(file->fd(), [&](std::string_view chunk) {
    // Counted in the chunk, not in piece, so bytes carried over from the last round are not
    // counted twice.
    lines += count_line_feeds(chunk);
    // Needs a chunk that is not empty; back() on an empty view is undefined.
    last = chunk.back();
    piece.append(chunk);
    size_t valid_length = valid_utf8_prefix(piece);
    // More than a character's first three bytes cannot be one still arriving.
    valid = piece.size() - valid_length <= 3;
    // Keeps only the undecided tail. If a chunk ends after E2 82, the first two bytes of a euro
    // sign, those two stay and the AC that opens the next chunk completes them.
    piece.erase(0, valid_length);
    return valid;
  });
  // Bytes left in piece mean that the file ended inside a character or on an invalid byte; up to
  // three of those pass the check in the loop, so they are caught here.
  if (!read || !valid || !piece.empty()) return std::nullopt;
  if (last != '\n') ++lines;
  return lines;
}

}  // namespace

// Whole names are tried first with their exact case, then the extension in any case: "Makefile"
// matches at once, "MAIN.CPP" is found as "cpp", and "PACKAGE.JSON" misses the first table and
// becomes JSON data. Whatever neither table knows is "File".
std::string_view file_type_name(std::string_view file_name) {
  for (const auto& [name, type] : kTypesByName) {
    if (name == file_name) return type;
  }
  auto extension = lower_extension(file_name);
  if (!extension) return "File";
  for (const auto& [known, type] : kTypesByExtension) {
    if (known == *extension) return type;
  }
  return "File";
}

std::string readable_size(uint64_t bytes) {
  constexpr uint64_t kKilo = 1024, kMega = kKilo * 1024, kGiga = kMega * 1024;
  if (bytes < kKilo) return fmt::format("{} B", bytes);
  if (bytes < kMega) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / kKilo);
  if (bytes < kGiga) return fmt::format("{:.1f} MB", static_cast<double>(bytes) / kMega);
  return fmt::format("{:.1f} GB", static_cast<double>(bytes) / kGiga);
}

std::string FileInfoTool::description() const {
  return "Get file or directory metadata: size, line count, last modified time, file type. Use this instead of "
         "run_python for basic file information.";
}

Json FileInfoTool::input_schema() const {
  return object_schema({{"path", schema_property("string", "File or directory path")}}, {"path"});
}

ToolOutcome FileInfoTool::execute(Json arguments, const ToolContext& context) const {
  std::string path = text_argument_or(arguments, "path", "");
  auto resolved = sandbox_path(path, context.workspace);
  if (!resolved) return access_denied(path);
  struct stat info {};
  if (::stat(resolved->c_str(), &info) != 0) return ToolResult{"Failed to read metadata: " + os_error_text(errno), true};

  std::vector<std::string> lines{"Path: " + *resolved};
  if (S_ISDIR(info.st_mode)) {
    lines.push_back("Type: Directory");
    lines.push_back(fmt::format("Children: {}", count_children(*resolved)));
  } else {
    std::string name = lexical_file_name(*resolved).value_or("");
    lines.push_back(fmt::format("Type: {}", file_type_name(name)));
    uint64_t size = static_cast<uint64_t>(info.st_size);
    lines.push_back(fmt::format("Size: {} ({} bytes)", readable_size(size), size));
    auto extension = lower_extension(name);
    // A name without an extension still qualifies, so a Makefile gets its lines counted; a listed
    // extension skips reading the file.
    bool countable = !extension || std::find(NO_LINE_COUNT_EXTENSIONS.begin(), NO_LINE_COUNT_EXTENSIONS.end(),
                                             *extension) == NO_LINE_COUNT_EXTENSIONS.end();
    // Only a regular file is read: a named pipe would block the call.
    if (countable && S_ISREG(info.st_mode)) {
      // No count means that the file could not be read whole as UTF-8, and the result then has no
      // "Lines" entry.
      if (auto count = count_lines(*resolved)) lines.push_back(fmt::format("Lines: {}", *count));
    }
  }
  lines.push_back("Modified: " + format_utc(std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec), "%Y-%m-%d %H:%M:%S UTC"));
  // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky: a
  // mode of 0100644 prints as 644.
  lines.push_back(fmt::format("Permissions: {:o}", info.st_mode & 07777));
  // Tests the write bits of owner, group and others together: 0444 is reported as read-only, 0464
  // is not. It speaks of the mode, not of whether this process may write.
  if ((info.st_mode & 0222) == 0) lines.push_back("Readonly: yes");
  return ToolResult{fmt::format("{}", fmt::join(lines, "\n")), false};
}

}  // namespace quirel
