/*
 * Unpacks the extension embedded in the executable into a cache folder named by its SHA-256
 * digest. The copy on disk is hashed at each call and rewritten unless it matches. Folders of
 * other digests are removed last, once the current one is known to be good.
 */
#include "framework/gtk/web_extension.h"

#include <string_view>
#include <system_error>

#include "framework/files.h"
#include "framework/ids.h"

extern "C" const unsigned char quirel_web_extension_blob[];
extern "C" const unsigned char quirel_web_extension_blob_end[];

namespace quirel {

namespace {

constexpr std::string_view kFolderPrefix = "web-extension-";
constexpr const char* kFileName = "quirel-web-extension.so";
constexpr size_t kDigestChars = 16;

std::string_view extension_bytes() {
  return {reinterpret_cast<const char*>(quirel_web_extension_blob),
          static_cast<size_t>(quirel_web_extension_blob_end - quirel_web_extension_blob)};
}

void remove_other_builds(const std::filesystem::path& cache_dir, const std::filesystem::path& kept) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(cache_dir, ignored)) {
    // Entries without the prefix are left alone, as the cache folder may hold other things.
    if (entry.path() != kept && entry.path().filename().string().starts_with(kFolderPrefix)) {
      std::filesystem::remove_all(entry.path(), ignored);
    }
  }
}

}  // namespace

Result<std::filesystem::path> install_web_extension(const std::filesystem::path& cache_dir) {
  std::string_view bytes = extension_bytes();
  std::string digest = sha256_hex(bytes);
  auto folder = cache_dir / (std::string(kFolderPrefix) + digest.substr(0, kDigestChars));
  auto file = folder / kFileName;
  auto on_disk = sha256_file_hex(file);
  // An unreadable or missing file counts as a mismatch. The whole digest is compared, though the
  // folder name carries just its first 16 characters.
  if (!on_disk || *on_disk != digest) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail(os_error_text(error.value()));
    if (auto saved = write_file_atomic(file, bytes); !saved) return fail(saved.error());
  }
  remove_other_builds(cache_dir, folder);
  return folder;
}

}  // namespace quirel
