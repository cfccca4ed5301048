/*
 * Works out which Python archive fits this machine, where to fetch it and which digest it must
 * have, and tells whether the interpreter is in place. Settings can replace the base address and
 * the digest separately; the archive name is fixed at compile time.
 */
#include "python_setup/runtime.h"

#include <system_error>

namespace quirel {

namespace {

#if defined(__aarch64__)
// Each digest belongs to one archive, so a change of kPythonVersion or kPythonReleaseTag needs new
// digests for both machines.
constexpr const char* kMachine = "aarch64";
constexpr const char* kPublishedDigest = "a62471474659e7aed1f96a5526d535f5b04fe0db631992974b5c10ee7c0e2999";
#else
constexpr const char* kMachine = "x86_64";
constexpr const char* kPublishedDigest = "e172c063cdad4ab016f78834b1ef9fedfac80aae08918188fe6ebb3b325ce347";
#endif

constexpr const char* kPublicReleases = "https://github.com/astral-sh/python-build-standalone/releases/download";

std::string text_setting(const Json& settings, const char* key, std::string fallback) {
  if (!settings.is_object()) return fallback;
  auto entry = settings.find(key);
  // The type test must precede get_ref, which throws on a value that is not text.
  if (entry == settings.end() || !entry->is_string() || entry->get_ref<const std::string&>().empty()) return fallback;
  return entry->get<std::string>();
}

}  // namespace

PythonRuntimeSource default_runtime_source() { return {kPublicReleases, kPublishedDigest}; }

PythonRuntimeSource runtime_source_from_settings(const Json& settings) {
  auto defaults = default_runtime_source();
  return {text_setting(settings, "python_runtime_base_url", defaults.base_url),
          text_setting(settings, "python_runtime_sha256", defaults.sha256)};
}

std::string runtime_archive_name() {
  return std::string("cpython-") + kPythonVersion + "+" + kPythonReleaseTag + "-" + kMachine +
         "-unknown-linux-gnu-install_only.tar.gz";
}

std::string get_download_url(const PythonRuntimeSource& source) {
  return source.base_url + "/" + kPythonReleaseTag + "/" + runtime_archive_name();
}

bool is_python_installed(const PythonRuntimePaths& paths) {
  // With an error code, a path that cannot be examined counts as not installed instead of
  // throwing.
  std::error_code ignored;
  return std::filesystem::exists(paths.bin_path(), ignored);
}

}  // namespace quirel
