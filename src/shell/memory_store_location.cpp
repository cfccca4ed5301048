/*
 * Tries up to three folders in turn and returns the first store that opens. Earlier failures go to
 * standard error, and only the last one reaches the caller. The data folder is given to the opener
 * directly, while both temporary folders first pass prepare_private_folder, since other users can
 * create entries in a shared temporary folder.
 */
#include "shell/memory_store_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "framework/files.h"

namespace quirel {

namespace {
// The path as the log shows it: quoted, with quotes and backslashes escaped.
std::string quoted(const std::filesystem::path& path) {
  std::string text = "\"";
  for (char c : path.string()) {
    if (c == '"' || c == '\\') text.push_back('\\');
    text.push_back(c);
  }
  return text + "\"";
}
}  // namespace

std::filesystem::path system_temp_dir() {
  const char* tmp = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset.
  return tmp && *tmp ? std::filesystem::path(tmp) : std::filesystem::path("/tmp");
}

Status prepare_private_folder(const std::filesystem::path& folder) {
  // Creating first and asking later leaves no gap between check and creation: success means the
  // folder is new and ours.
  if (::mkdir(folder.c_str(), 0700) == 0) return ok();
  if (errno != EEXIST) return fail(os_error_text(errno));
  struct stat info {};
  // lstat looks at the entry itself; stat would follow a link and report the directory behind it.
  if (::lstat(folder.c_str(), &info) != 0) return fail(os_error_text(errno));
  if (S_ISLNK(info.st_mode)) return fail("the folder is a symbolic link");
  if (!S_ISDIR(info.st_mode)) return fail("not a directory");
  if (info.st_uid != ::geteuid()) return fail("the folder belongs to another user");
  return ok();
}

Result<std::shared_ptr<MemoryStore>> open_memory_store(const std::filesystem::path& quirel_folder,
                                                        const std::filesystem::path& temp_dir,
                                                        const MemoryStoreOpener& open) {
  auto primary = quirel_folder / "memories";
  auto store = open(primary);
  if (store) return store;
  std::fprintf(stderr, "[memory] Failed to initialize memory store at %s: %s. Trying temp fallback.\n",
               quoted(primary).c_str(), store.error().c_str());

  auto in_private = [&](const std::filesystem::path& folder) -> Result<std::shared_ptr<MemoryStore>> {
    if (auto prepared = prepare_private_folder(folder); !prepared) return std::move(prepared).take_error();
    return open(folder);
  };
  auto shared_temp = temp_dir / "quirel-memories";
  store = in_private(shared_temp);
  if (store) return store;
  std::fprintf(stderr, "[memory] Fallback also failed at %s: %s. Using empty store.\n", quoted(shared_temp).c_str(),
               store.error().c_str());

  // The process id keeps this name apart from the shared one, such as "quirel-mem-4321" for
  // process 4321.
  store = in_private(temp_dir / ("quirel-mem-" + std::to_string(::getpid())));
  if (store) return store;
  return fail("Cannot create memory store even in temp directory: " + store.error());
}

}  // namespace quirel
