// A stand-in for the downloaded Python runtime, built at test time: a
// gzip-compressed tar whose python/bin/python3 runs Debian's python3 and
// answers "-m pip install" itself; and an application that fetches its
// runtime from a server on 127.0.0.1.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <string>
#include <vector>

#include "chat_test_support.h"
#include "framework/ids.h"
#include "peers/http_responder.h"
#include "python_setup/runtime.h"

namespace quirel::testing {

struct TarEntry {
  enum class Kind { file, folder, link };
  std::string name;
  std::string content;  // a link's target
  Kind kind = Kind::file;
  int mode = 0644;
};

inline std::string tar_gz(const std::vector<TarEntry>& entries) {
  std::string bytes;
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  auto append = [](archive*, void* into, const void* data, size_t size) -> la_ssize_t {
    static_cast<std::string*>(into)->append(static_cast<const char*>(data), size);
    return static_cast<la_ssize_t>(size);
  };
  archive_write_open(writer, &bytes, nullptr, append, nullptr);
  for (const auto& entry : entries) {
    archive_entry* header = archive_entry_new();
    archive_entry_set_pathname(header, entry.name.c_str());
    switch (entry.kind) {
      case TarEntry::Kind::file:
        archive_entry_set_filetype(header, AE_IFREG);
        archive_entry_set_size(header, static_cast<la_int64_t>(entry.content.size()));
        break;
      case TarEntry::Kind::folder:
        archive_entry_set_filetype(header, AE_IFDIR);
        break;
      case TarEntry::Kind::link:
        archive_entry_set_filetype(header, AE_IFLNK);
        archive_entry_set_symlink(header, entry.content.c_str());
        break;
    }
    archive_entry_set_perm(header, static_cast<mode_t>(entry.mode));
    archive_write_header(writer, header);
    if (entry.kind == TarEntry::Kind::file) archive_write_data(writer, entry.content.data(), entry.content.size());
    archive_entry_free(header);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return bytes;
}

// The runtime's folders and its interpreter: python3 is a link to a script
// that hands everything but the package installer to Debian's python3 and
// answers the installer with `pip_answer` (shell text).
inline std::vector<TarEntry> runtime_entries(const std::string& pip_answer = "exit 0") {
  std::string interpreter =
      "#!/bin/sh\n"
      "if [ \"$1\" = \"-m\" ] && [ \"$2\" = \"pip\" ]; then\n"
      "  echo \"$@\" > \"$(dirname \"$0\")/../pip-arguments\"\n"
      "  " + pip_answer + "\n"
      "fi\n"
      "exec /usr/bin/python3 \"$@\"\n";
  return {
      {"python/", "", TarEntry::Kind::folder, 0755},
      {"python/bin/", "", TarEntry::Kind::folder, 0755},
      {"python/bin/python3.12", interpreter, TarEntry::Kind::file, 0755},
      {"python/bin/python3", "python3.12", TarEntry::Kind::link, 0777},
      {"python/lib/README.txt", "standard library would be here\n"},
  };
}

// An application whose runtime lives in a private data folder and is
// downloaded from `server`, expected to have the digest `sha256`.
class PythonApp : public ChatApp {
 public:
  // A download stalled for a second fails.
  static constexpr PythonDownloadLimits kQuickLimits = {std::chrono::milliseconds(2000), 1, std::chrono::seconds(1)};

  explicit PythonApp(const std::string& sha256, PythonDownloadLimits limits = kQuickLimits) {
    PythonSetupConfig config{{data_.path() / "quirel"}, {server_.url(""), sha256}};
    config.limits = limits;
    app().states().manage(std::make_shared<PythonSetupState>(config));
  }

  peers::HttpResponder& server() { return server_; }
  const PythonRuntimePaths& paths() const { return app().state<PythonSetupState>().config.paths; }
  // The address path the runtime is requested under.
  static std::string archive_target() { return "/" + std::string(kPythonReleaseTag) + "/" + runtime_archive_name(); }

  // A served archive answered with its Content-Length, in pieces of `piece` bytes.
  static peers::ScriptedReply archive_reply(const std::string& archive, size_t piece = 65536) {
    peers::ScriptedReply reply;
    for (size_t at = 0; at < archive.size(); at += piece) reply.chunks.push_back(archive.substr(at, piece));
    return reply;
  }

 private:
  TempDir data_;
  peers::HttpResponder server_;
};

}  // namespace quirel::testing
