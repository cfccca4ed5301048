// The private Python runtime of the assistant: where it lives, where it is
// downloaded from, and the one-at-a-time flag of its set-up.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "framework/json.h"
#include "framework/process.h"
#include "framework/result.h"

namespace quirel {

inline constexpr const char* kPythonVersion = "3.12.8";
inline constexpr const char* kPythonReleaseTag = "20241219";

// The release-download address and the expected SHA-256 of this machine's
// archive. Defaults: the public standalone-build project's releases and
// their published digests.
struct PythonRuntimeSource {
  std::string base_url;
  std::string sha256;
};

PythonRuntimeSource default_runtime_source();

// The defaults, with "python_runtime_base_url" and "python_runtime_sha256"
// of the settings object in their place when they are non-empty texts.
PythonRuntimeSource runtime_source_from_settings(const Json& settings);

// "cpython-3.12.8+20241219-{machine}-unknown-linux-gnu-install_only.tar.gz"
std::string runtime_archive_name();

// "{base}/20241219/{archive name}"
std::string get_download_url(const PythonRuntimeSource& source);

// Limits of the download, so a dead or stalled server ends it.
struct PythonDownloadLimits {
  std::chrono::milliseconds connect_timeout{30000};
  long low_speed_bytes_per_second = 1;
  std::chrono::seconds low_speed_duration{60};
};

// The files of the runtime under the application folder (the data folder's
// "quirel").
struct PythonRuntimePaths {
  std::filesystem::path app_folder;

  std::filesystem::path env_dir() const { return app_folder / "python-standalone"; }
  std::filesystem::path bin_path() const { return env_dir() / "bin" / "python3"; }
  std::filesystem::path archive_path() const { return app_folder / "python-download.tar.gz"; }
  // The archive is unpacked here first and its "python" folder then moved
  // into place, so a failed unpacking never leaves a half runtime.
  std::filesystem::path staging_dir() const { return app_folder / "python-staging"; }
};

// Installed exactly when an entry exists at the interpreter path, links
// followed.
bool is_python_installed(const PythonRuntimePaths& paths);

// The pip step's run made ready inside the assistant's sandbox (the runtime
// folder writable, the network through its gate), or why it cannot be.
using PipSandbox = std::function<Result<ProcessSpec>(const ProcessSpec& pip, const std::filesystem::path& runtime)>;

struct PythonSetupConfig {
  PythonRuntimePaths paths;
  PythonRuntimeSource source;
  PythonDownloadLimits limits = {};
  PipSandbox sandbox_pip = {};  // none: pip runs as it is (tests)
};

// The state object of the runtime: its configuration and the flag that
// admits one set-up at a time in the whole process.
struct PythonSetupState {
  explicit PythonSetupState(PythonSetupConfig setup_config) : config(std::move(setup_config)) {}

  const PythonSetupConfig config;
  std::atomic<bool> in_progress{false};
};

}  // namespace quirel
