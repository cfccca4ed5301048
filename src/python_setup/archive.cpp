/*
 * Unpacks a gzip-compressed tar file entry by entry, with libarchive reading from one handle and
 * writing to disk through another. Each entry's names and type are checked as they stand in the
 * archive, then its names are placed below the target folder, and only then is anything written
 * for it. The first refusal or library failure ends the loop, and its text becomes the
 * UnpackFailure. In the helpers an empty optional means success.
 */
#include "python_setup/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "framework/files.h"

namespace quirel {

namespace {

using Reader = std::unique_ptr<archive, int (*)(archive*)>;

// Compares whole path components, so "a/../b" is caught while a file called "a..b" passes.
bool has_dot_dot(const std::filesystem::path& path) {
  for (const auto& part : path) {
    if (part == "..") return true;
  }
  return false;
}

// Why a name inside the archive may not be written, or nothing.
std::optional<std::string> refused_name(const char* name) {
  if (!name || !*name) return "Empty path in archive";
  std::filesystem::path path(name);
  if (path.is_absolute()) return "Path is absolute";
  if (has_dot_dot(path)) return "Path contains '..'";
  return std::nullopt;
}

// A symbolic link may point anywhere inside the unpacked tree, never out.
std::optional<std::string> refused_link_target(const char* name, const char* target) {
  std::filesystem::path link_target(target ? target : "");
  if (link_target.is_absolute()) return "Link target is absolute";
  // The target counts from the folder that holds the link. For the link "a/b/link", target
  // "../../x" normalises to "x" and passes; "../../../x" normalises to "../x", and the ".." left
  // over shows that it climbs out.
  auto resolved = (std::filesystem::path(name).parent_path() / link_target).lexically_normal();
  if (has_dot_dot(resolved)) return "Link target leads outside the archive";
  return std::nullopt;
}

std::optional<std::string> refused_entry(archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  if (auto refused = refused_name(name)) return refused;
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
      break;
    case AE_IFLNK:
      if (auto refused = refused_link_target(name, archive_entry_symlink(entry))) return refused;
      break;
    default:
      return "Unsupported entry type";
  }
  // A hard link names its target from the archive's root, not from its own folder, so the target
  // follows the same rules as an entry name.
  if (const char* hardlink = archive_entry_hardlink(entry)) return refused_name(hardlink);
  return std::nullopt;
}

std::string library_text(archive* handle) {
  const char* text = archive_error_string(handle);
  return text ? text : "unknown error";
}

std::optional<std::string> copy_data(archive* reader, archive* writer) {
  for (;;) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return std::nullopt;
    // libarchive's codes fall with severity: a warning lets the copy go on, and only values below
    // ARCHIVE_WARN, failed or fatal, stop it.
    if (status < ARCHIVE_WARN) return library_text(reader);
    // Passing the offset on keeps each block at its place, so gaps in a sparse file stay gaps.
    if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) return library_text(writer);
  }
}

}  // namespace

std::optional<UnpackFailure> unpack_tar_gz(const std::filesystem::path& archive_file,
                                           const std::filesystem::path& into) {
  // Opening the file here, not in the library, lets a missing or unreadable archive be told apart
  // as Stage::open.
  int fd = ::open(archive_file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return UnpackFailure{UnpackFailure::Stage::open, os_error_text(errno)};
  Reader reader(archive_read_new(), &archive_read_free);
  Reader writer(archive_write_disk_new(), &archive_write_free);
  auto failed = [](std::string reason) { return UnpackFailure{UnpackFailure::Stage::extract, std::move(reason)}; };
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // Names are checked here and then joined to `into`, so the library's own
  // refusal of absolute names cannot be used; its other guards stay on.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  if (archive_read_open_fd(reader.get(), fd, 65536) != ARCHIVE_OK) {
    auto reason = library_text(reader.get());
    ::close(fd);
    return failed(reason);
  }
  std::optional<UnpackFailure> failure;
  for (;;) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) {
      failure = failed(library_text(reader.get()));
      break;
    }
    if (auto refused = refused_entry(entry)) {
      failure = failed(*refused);
      break;
    }
    // This must come after refused_entry: joining an absolute name with operator/ would drop
    // `into` altogether. A symbolic link's target text is left alone because it is relative to the
    // link itself.
    archive_entry_set_pathname(entry, (into / archive_entry_pathname(entry)).c_str());
    if (const char* hardlink = archive_entry_hardlink(entry)) {
      // Without the prefix the hard link's target would be looked up from the process's working
      // directory.
      archive_entry_set_hardlink(entry, (into / hardlink).c_str());
    }
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
      failure = failed(library_text(writer.get()));
      break;
    }
    if (archive_entry_size(entry) > 0) {
      if (auto reason = copy_data(reader.get(), writer.get())) failure = failed(*reason);
    }
    // Skipped once the copy has failed, so that the first reason is the one reported.
    if (!failure && archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) failure = failed(library_text(writer.get()));
    if (failure) break;
  }
  archive_read_close(reader.get());
  // Closing the disk writer also applies folder attributes such as times, which libarchive holds
  // back until the contents are written. The descriptor stays ours, since archive_read_open_fd
  // does not take it over.
  archive_write_close(writer.get());
  ::close(fd);
  return failure;
}

}  // namespace quirel
