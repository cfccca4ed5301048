/*
 * Connects command names to the workspace functions. A handler that takes arguments reads them all
 * by name, then checks args.failed() once, and only after that calls the function that does the
 * work, so a missing or mistyped argument leaves the disk alone. Results mostly return through
 * answer(); a few handlers build their JSON themselves. The argument names are the contract with
 * the caller and differ in places from the C++ variable names.
 */
#include "shell/commands/workspace_commands.h"

#include "framework/base64.h"
#include "workspace/file_ops.h"
#include "workspace/listing.h"
#include "workspace/open_panel.h"
#include "workspace/page_files.h"
#include "workspace/read_file.h"
#include "workspace/search.h"
#include "workspace/write_file.h"

namespace quirel {
namespace {

// The bytes of a file to write: a list of numbers 0-255, or the same bytes as
// one base64 text, which crosses the channel many times faster than a long list.
struct FileContents {
  std::string bytes;
};

}  // namespace

// Lets args.get<FileContents> take either form. A specialization must be declared before the first
// use that would instantiate it, so this stays above register_workspace_commands.
template <>
struct JsonReader<FileContents> {
  static Mismatch read(const Json& value, FileContents& out) {
    // A string is always taken as base64, never as plain text: "AQI=" gives the bytes 1 and 2, the
    // same as the list [1, 2]. Text that does not decode is a mismatch, and `out` is then left
    // untouched.
    if (value.is_string()) {
      auto decoded = decode_base64(value.get_ref<const std::string&>());
      if (!decoded) return invalid_type(value, "base64 text or a sequence of bytes");
      out.bytes = std::move(*decoded);
      return std::nullopt;
    }
    Bytes bytes;
    // Anything that is not a string goes to the list reader, whose own mismatch is passed on
    // unchanged.
    if (auto mismatch = JsonReader<Bytes>::read(value, bytes)) return mismatch;
    out.bytes.assign(bytes.begin(), bytes.end());
    return std::nullopt;
  }
};

void register_workspace_commands(CommandTable& table) {
  table.sync("read_file", [](Args& args, const AppHandle&) -> CommandResult {
    auto path = args.get<std::string>("path");
    if (args.failed()) return args.error();
    return answer(do_read_file(path));
  });
  table.sync("read_text_file", [](Args& args, const AppHandle&) -> CommandResult {
    auto path = args.get<std::string>("path");
    if (args.failed()) return args.error();
    auto read = read_text_file(path);
    // The failed result is not used again, so its error is moved out instead of copied.
    if (!read) return std::move(read).take_error();
    // Built by hand because the reply carries two values, the text and the name of its encoding.
    return OrderedJson{{"text", std::move(read->text)}, {"encoding", encoding_name(read->encoding)}};
  });
  table.sync("read_file_binary", [](Args& args, const AppHandle&) -> CommandResult {
    auto path = args.get<std::string>("path");
    if (args.failed()) return args.error();
    return answer(read_file_binary(path));
  });
  table.sync("read_file_lines", [](Args& args, const AppHandle&) -> CommandResult {
    auto path = args.get<std::string>("path");
    auto line = args.get<uint32_t>("line");
    // Only `context` may be left out; its absence is handed on, so read_file_lines decides what
    // that means.
    auto context = args.optional<uint32_t>("context");
    if (args.failed()) return args.error();
    return answer(read_file_lines(path, line, context));
  });
  table.sync("get_file_size", [](Args& args, const AppHandle&) -> CommandResult {
    auto path = args.get<std::string>("path");
    if (args.failed()) return args.error();
    return answer(get_file_size(path));
  });
  table.sync("write_file", [](Args& args, const AppHandle&) -> CommandResult {
    auto path = args.get<std::string>("path");
    // Whichever form was sent, write_file receives the same raw bytes. They may include NUL, so
    // the string's length counts, not a terminator.
    auto contents = args.get<FileContents>("contents");
    if (args.failed()) return args.error();
    return answer(write_file(path, contents.bytes));
  });
  table.sync("save_file", [](Args& args, const AppHandle&) -> CommandResult {
    auto path = args.get<std::string>("path");
    // Text sent as an ordinary JSON string, under "content"; write_file's key is "contents", and
    // its strings are base64. Mixing the two up would decode text or save base64 as it stands.
    auto content = args.get<std::string>("content");
    if (args.failed()) return args.error();
    return answer(save_file(path, content));
  });
  table.sync("list_directory", [](Args& args, const AppHandle&) -> CommandResult {
    auto path = args.get<std::string>("path");
    if (args.failed()) return args.error();
    auto listing = do_list_directory(path);
    if (!listing) return std::move(listing).take_error();
    return to_json(*listing);
  });
  // At once, not on the workspace lane: the page's pictures are asked for
  // right after, and a listing in progress must not hold this up.
  table.async("show_page_folder", [](Args& args, const AppHandle& app) -> CommandResult {
    auto path = args.get<std::string>("path");
    if (args.failed()) return args.error();
    return answer(app.state<PageScope>().show(path));
  });
  // Asynchronous like show_page_folder: the panel waits for the user, for however long that takes.
  table.async("open_file_or_dir", [](Args&, const AppHandle& app) -> CommandResult {
    auto chosen = open_file_or_dir(app.dialogs());
    // No choice is answered with null rather than an error, so closing the panel does not look
    // like a failed command.
    return chosen ? OrderedJson(*chosen) : OrderedJson(nullptr);
  });
  table.sync("create_file", [](Args& args, const AppHandle&) -> CommandResult {
    auto path = args.get<std::string>("path");
    // The key is "template", but the value is passed on as the new file's content.
    auto content = args.get<std::string>("template");
    if (args.failed()) return args.error();
    return answer(create_file(path, content));
  });
  table.sync("create_directory", [](Args& args, const AppHandle&) -> CommandResult {
    auto path = args.get<std::string>("path");
    if (args.failed()) return args.error();
    return answer(create_directory(path));
  });
  table.sync("rename_entry", [](Args& args, const AppHandle&) -> CommandResult {
    auto old_path = args.get<std::string>("oldPath");
    auto new_path = args.get<std::string>("newPath");
    if (args.failed()) return args.error();
    return answer(rename_entry(old_path, new_path));
  });
  table.sync("delete_to_trash", [](Args& args, const AppHandle&) -> CommandResult {
    auto path = args.get<std::string>("path");
    if (args.failed()) return args.error();
    return answer(delete_to_trash(path));
  });
  table.sync("copy_file_to_dir", [](Args& args, const AppHandle&) -> CommandResult {
    // The second argument names the receiving folder, not the full path of the copy.
    auto source = args.get<std::string>("src");
    auto destination = args.get<std::string>("destDir");
    if (args.failed()) return args.error();
    return answer(copy_file_to_dir(source, destination));
  });
  table.sync("search_files", [](Args& args, const AppHandle&) -> CommandResult {
    auto dir = args.get<std::string>("dir");
    auto query = args.get<std::string>("query");
    if (args.failed()) return args.error();
    // Skip is fixed here and no argument changes it, so a caller cannot ask for protected paths to
    // be searched.
    return answer(search_files(dir, query, ProtectedPaths::Skip));
  });
}

}  // namespace quirel
