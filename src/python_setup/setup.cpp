/*
 * Installs the private Python runtime in a fixed order: download the archive, compare its digest,
 * unpack it through a staging folder, then run pip with the new interpreter. do_setup claims the
 * flag in PythonSetupState and hands the work to a Setup object, whose steps each return a Status;
 * run() stops at the first error and passes it on. Progress events go out along the way, and the
 * steps send their own "error" event before they return. The digest check stands before the
 * unpacking, so an archive that does not match is never extracted.
 */
#include "python_setup/setup.h"

#include <cstdio>
#include <memory>
#include <system_error>

#include "framework/files.h"
#include "framework/http_client.h"
#include "framework/ids.h"
#include "framework/process.h"
#include "framework/utf8.h"
#include "python_setup/archive.h"
#include "python_setup/runtime.h"

namespace quirel {

namespace {

namespace fs = std::filesystem;

constexpr const char* kPackages[] = {"numpy", "matplotlib", "pandas", "scipy", "sympy", "Pillow", "openpyxl", "seaborn"};
// The download fills the bar from 0 to 0.7; the later steps report fixed shares above that.
constexpr double kDownloadShare = 0.7;
constexpr uint64_t kMebibyte = 1048576;

std::string error_code_text(const std::error_code& error) { return os_error_text(error.value()); }

std::string lower_case_hex(std::string text) {
  lower_ascii_letters(text);
  return text;
}

// The archive file being written, opened when the first piece arrives.
class ArchiveFile {
 public:
  explicit ArchiveFile(fs::path path) : path_(std::move(path)) {}

  // Error: "Failed to create temp file: {}".
  Status open() {
    // Mode "wb" empties an archive left over from an earlier attempt, so old and new bytes never
    // mix.
    file_.reset(std::fopen(path_.c_str(), "wb"));
    if (!file_) return fail("Failed to create temp file: " + os_error_text(errno));
    return ok();
  }
  bool is_open() const { return file_ != nullptr; }

  // Error: "Write failed: {}".
  Status append(std::string_view piece) {
    if (std::fwrite(piece.data(), 1, piece.size(), file_.get()) != piece.size()) {
      return fail("Write failed: " + os_error_text(errno));
    }
    return ok();
  }
  Status close() {
    // fclose writes out what is still buffered, so a full disk may show only here. release() comes
    // first because the stream is gone even when fclose fails, and the deleter must not close it
    // again.
    if (std::fclose(file_.release()) != 0) return fail("Write failed: " + os_error_text(errno));
    return ok();
  }

 private:
  fs::path path_;
  std::unique_ptr<FILE, int (*)(FILE*)> file_{nullptr, &std::fclose};
};

// One pass through the set-up. It holds references only, so the AppHandle and the configuration
// must outlive it.
class Setup {
 public:
  Setup(const AppHandle& app, const PythonSetupConfig& config) : app_(app), config_(config) {}

  Result<fs::path> run() {
    const auto& paths = config_.paths;
    std::error_code error;
    fs::create_directories(paths.app_folder, error);
    if (error) return fail("Failed to create directory: " + error_code_text(error));

    if (auto downloaded = download(); !downloaded) return std::move(downloaded).take_error();
    progress("extracting", "Extracting Python runtime...", kDownloadShare);
    if (auto checked = check_digest(); !checked) return std::move(checked).take_error();
    if (auto unpacked = unpack(); !unpacked) return std::move(unpacked).take_error();
    // A failed removal is ignored: a leftover archive does no harm to the finished runtime, and
    // the next download overwrites it.
    fs::remove(paths.archive_path(), error);
    progress("extracting", "Extraction complete", 0.8);
    progress("installing_packages", "Installing scientific packages...", 0.8);
    // Also catches an archive that unpacked without error but held no "python" folder, a case in
    // which unpack() moves nothing and still returns ok.
    if (!is_python_installed(paths)) return failure("Python executable not found after extraction", 0.8);
    if (auto installed = install_packages(); !installed) return std::move(installed).take_error();
    progress("done", "Python environment ready", 1);
    return paths.bin_path();
  }

 private:
  void progress(std::string_view status, std::string_view message, double share) {
    last_share_ = share;
    emit_progress(app_, status, message, share);
  }

  // A failure is shown as an "error" event at `share`, or at the share
  // last shown, so the interface never keeps showing a set-up that ended.
  Error failure(std::string text, std::optional<double> share = std::nullopt) {
    // The event goes out first because the next line moves the text away.
    emit_progress(app_, "error", text, share.value_or(last_share_));
    return fail(std::move(text));
  }

  Status download() {
    progress("downloading", "Downloading Python runtime...", 0);
    ArchiveFile archive(config_.paths.archive_path());
    std::optional<std::string> local_error;
    uint64_t total = 0;
    uint64_t received = 0;

    HttpRequest request;
    request.url = get_download_url(config_.source);
    request.connect_timeout = config_.limits.connect_timeout;
    request.low_speed = HttpRequest::LowSpeedLimit{config_.limits.low_speed_bytes_per_second,
                                                   config_.limits.low_speed_duration};
    request.on_stream_headers = [&](const HttpResponse& response) {
      // Without the header total stays 0, and the pieces then send no progress, which also avoids
      // a division by zero below.
      if (auto length = response.header("Content-Length")) total = std::strtoull(length->c_str(), nullptr, 10);
    };
    request.on_chunk = [&](std::string_view piece) {
      Status written = archive.is_open() ? ok() : archive.open();
      if (written) written = archive.append(piece);
      if (!written) {
        // The callback can only answer true or false, so the reason is kept outside it, and false
        // ends the transfer.
        local_error = written.error();
        return false;
      }
      received += piece.size();
      if (total != 0) {
        // With 26214400 of 52428800 bytes received this shows "25MB / 50MB" and a share of 0.5 *
        // 0.7 = 0.35.
        progress("downloading",
                 "Downloading Python runtime... " + std::to_string(received / kMebibyte) + "MB / " +
                     std::to_string(total / kMebibyte) + "MB",
                 static_cast<double>(received) / static_cast<double>(total) * kDownloadShare);
      }
      return true;
    };

    auto response = HttpClient().send(request);
    if (!response) return failure("Download failed: " + response.error(), 0);
    if (!response->success()) return failure("Download failed: HTTP " + status_with_reason(response->status), 0);
    // Looked at before body_error, so a disk failure is reported with its own text and not as an
    // interrupted download.
    if (local_error) return failure(*local_error);
    if (response->body_error) return failure("Download interrupted: " + *response->body_error);
    // An empty body never calls on_chunk. Creating the file here gives close() a stream to close
    // and replaces any older archive, which the digest check would otherwise read.
    if (!archive.is_open()) {
      if (auto opened = archive.open(); !opened) return failure(opened.error());
    }
    // The file has to be closed before check_digest reads it by path, or the last buffered bytes
    // could be missing.
    if (auto closed = archive.close(); !closed) return failure(closed.error());
    return ok();
  }

  Status check_digest() {
    auto digest = sha256_file_hex(config_.paths.archive_path());
    if (!digest) return failure("Failed to open archive: " + digest.error());
    // The comparison is by text, so a digest given in capitals in the settings is brought to lower
    // case first.
    auto expected = lower_case_hex(config_.source.sha256);
    if (*digest != expected) {
      return failure("Checksum mismatch for " + runtime_archive_name() + ": expected " + expected + ", got " + *digest,
                     kDownloadShare);
    }
    return ok();
  }

  // Into a fresh staging folder first; only a complete "python" folder is
  // moved to the runtime's place.
  Status unpack() {
    const auto& paths = config_.paths;
    std::error_code error;
    // The old runtime goes before the new one is unpacked, so a failure from here on leaves no
    // runtime installed.
    fs::remove_all(paths.env_dir(), error);
    fs::remove_all(paths.staging_dir(), error);
    error.clear();
    fs::create_directory(paths.staging_dir(), error);
    if (error) return failure("Extraction failed: " + error_code_text(error), kDownloadShare);
    // Resolves symbolic links in the path to the staging folder itself. unpack_tar_gz refuses to
    // write through links, and a linked parent folder would otherwise make it refuse every entry.
    auto staging = fs::canonical(paths.staging_dir(), error);
    if (error) return failure("Extraction failed: " + error_code_text(error), kDownloadShare);

    auto unpacked = unpack_tar_gz(paths.archive_path(), staging);
    Status moved = ok();
    if (unpacked && unpacked->stage == UnpackFailure::Stage::open) {
      moved = failure("Failed to open archive: " + unpacked->reason);
    } else if (unpacked) {
      moved = failure("Extraction failed: " + unpacked->reason, kDownloadShare);
    } else if (fs::is_directory(staging / "python", error) && !fs::exists(paths.env_dir(), error)) {
      // Both folders lie directly under app_folder, so this is normally a plain rename within one
      // file system, and the runtime appears at its place in one step.
      fs::rename(staging / "python", paths.env_dir(), error);
      if (error) moved = failure("Failed to rename directory: " + error_code_text(error));
    }
    // Runs after success and failure alike, so partly unpacked entries do not stay behind.
    fs::remove_all(staging, error);
    return moved;
  }

  Status install_packages() {
    // Running pip as a module of the new interpreter installs the packages into this runtime and
    // not into a system Python.
    ProcessSpec spec{config_.paths.bin_path().string(), {"-m", "pip", "install", "--no-warn-script-location"}};
    spec.args.insert(spec.args.end(), std::begin(kPackages), std::end(kPackages));
    if (config_.sandbox_pip) {
      auto wrapped = config_.sandbox_pip(spec, config_.paths.env_dir());
      if (!wrapped) return failure("pip install failed: " + wrapped.error(), 0.85);
      // From here on the sandbox's command replaces the plain pip call, and run_process starts
      // whichever of the two is in spec.
      spec = std::move(wrapped).value();
    }
    auto run = run_process(spec);
    if (!run) {
      auto cause = run.cause().os_text();
      // Event and returned error are worded differently here, so failure(), which uses one text
      // for both, does not fit.
      emit_progress(app_, "error", "Package install failed: " + cause, 0.85);
      return fail("pip install failed: " + cause);
    }
    // pip ran but ended unsuccessfully. Its error output is raw bytes, made valid UTF-8 before it
    // goes into the JSON event.
    if (!run->status.success()) return failure("pip install failed: " + utf8_lossy(run->stderr_bytes), 0.9);
    return ok();
  }

  const AppHandle& app_;
  const PythonSetupConfig& config_;
  double last_share_ = 0;
};

// Clears the in-progress flag on every way out of a set-up, a thrown error
// included.
class InProgress {
 public:
  explicit InProgress(std::atomic<bool>& flag) : flag_(flag) {}
  ~InProgress() { flag_.store(false); }
  // A copy would clear the flag when it is destroyed, while the set-up is still running.
  InProgress(const InProgress&) = delete;
  InProgress& operator=(const InProgress&) = delete;

 private:
  std::atomic<bool>& flag_;
};

}  // namespace

void emit_progress(const AppHandle& app, std::string_view status, std::string_view message, double progress) {
  app.emit("python-setup-progress", Json{{"status", status}, {"progress", progress}, {"message", message}});
}

Result<fs::path> do_setup(const AppHandle& app) {
  auto& state = app.state<PythonSetupState>();
  // exchange reads and sets the flag in one atomic step, so of two simultaneous callers only one
  // sees false.
  if (state.in_progress.exchange(true)) return fail("Python environment setup already in progress");
  // Created only after the flag is won; a refused caller holding this guard would clear the flag
  // of the set-up that is running.
  InProgress running(state.in_progress);
  return Setup(app, state.config).run();
}

}  // namespace quirel
