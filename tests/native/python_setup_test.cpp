/*
 * Drives the Python set-up from download to package install against a scripted server on this
 * machine, and checks the outcome, the progress events and what is left on disk. The fixture
 * builds an archive and gives its digest to the application as the expected one. Tests then script
 * the server's answer and start a set-up, through the command table or by calling do_setup
 * directly. Events gather in the application for the whole test, so a test with several set-ups
 * compares counts taken before and after.
 */
#include "python_setup/setup.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <random>

#include "python_runtime_support.h"
#include "shell/command_table.h"
#include "shell/commands/python_setup_commands.h"

namespace quirel {
namespace {

using namespace std::chrono_literals;
using testing::PythonApp;
using testing::TarEntry;
using testing::tar_gz;

// The payload of one progress event. The defaulted comparison takes `progress` exactly, so the
// shares expected below must be the very doubles the set-up sends.
struct Progress {
  std::string status;
  double progress;
  std::string message;
  bool operator==(const Progress&) const = default;
};

// GoogleTest finds this operator and prints the fields when a comparison fails; without it the
// failure would show raw bytes.
std::ostream& operator<<(std::ostream& out, const Progress& p) {
  return out << "{" << p.status << " " << p.progress << " \"" << p.message << "\"}";
}

// Holds one archive, the application that expects it and a command table of its own. Derived
// fixtures change the archive or the limits through the constructor.
class PythonSetup : public ::testing::Test {
 protected:
  explicit PythonSetup(std::string archive = tar_gz(testing::runtime_entries()),
                       PythonDownloadLimits limits = PythonApp::kQuickLimits)
      : archive_(std::move(archive)), python_(sha256_hex(archive_), limits) {
    register_python_setup_commands(table_);
  }

  // Runs a command by name and blocks until it has answered, on whatever thread that happens. The
  // callback refers to the promise on this stack frame, so the wait must stay. There is no time
  // limit: a command that never answers hangs the test.
  CommandResult call(const std::string& command) {
    std::promise<CommandResult> answer;
    command_dispatcher(table_, python_.app(), command, Args(command, Json::object()),
                       [&](CommandResult result) { answer.set_value(std::move(result)); });
    return answer.get_future().get();
  }

  // Other events of the application are skipped, so indexes into the result count progress events
  // alone.
  std::vector<Progress> progress() const {
    std::vector<Progress> seen;
    for (const auto& event : python_.events().all()) {
      if (event.name != "python-setup-progress") continue;
      // Only three fields are copied below; the size check catches one that is added to the
      // payload.
      EXPECT_EQ(event.payload.size(), 3u);
      seen.push_back({event.payload["status"], event.payload["progress"], event.payload["message"]});
    }
    return seen;
  }

  // The events from the first one that is not "downloading".
  std::vector<Progress> after_download() const {
    // With "downloading", "downloading", "extracting", "done" the last two remain. If the set-up
    // never got past the download, the result is empty.
    auto seen = progress();
    auto first = std::find_if(seen.begin(), seen.end(), [](const Progress& p) { return p.status != "downloading"; });
    return {first, seen.end()};
  }

  bool runtime_folder_exists() const { return std::filesystem::exists(python_.paths().env_dir()); }

  // The order matters: the constructor computes the digest from archive_, so it must be declared
  // before python_.
  std::string archive_;
  PythonApp python_;
  CommandTable table_;
};

// The events that follow a successful download. The size of this list also tells the tests below
// where the download's events end, so a new step has to be added here.
const std::vector<Progress> kUnpackAndInstall = {
    {"extracting", 0.7, "Extracting Python runtime..."},
    {"extracting", 0.8, "Extraction complete"},
    {"installing_packages", 0.8, "Installing scientific packages..."},
    {"done", 1, "Python environment ready"},
};

TEST_F(PythonSetup, DownloadsUnpacksAndEquipsTheRuntimeOnce) {
  EXPECT_EQ(*call("check_python_env"), (OrderedJson{{"installed", false}, {"path", nullptr}}));
  python_.server().script(PythonApp::archive_reply(archive_));
  EXPECT_EQ(*call("preload_python_env"), nullptr);

  auto requests = python_.server().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, PythonApp::archive_target());
  auto seen = progress();
  ASSERT_GE(seen.size(), 2u);
  // The first event is sent without sizes; those with sizes come after it.
  EXPECT_EQ(seen[0], (Progress{"downloading", 0, "Downloading Python runtime..."}));
  EXPECT_EQ(after_download(), kUnpackAndInstall);
  // The last four events belong to unpacking and installing. With seven events in all, this is
  // seen[2].
  auto last_download = seen[seen.size() - kUnpackAndInstall.size() - 1];
  // The download takes the first 0.7 of the whole. Sizes are cut to whole mebibytes, and this
  // small archive has less than one, hence 0MB on both sides.
  EXPECT_EQ(last_download, (Progress{"downloading", 0.7, "Downloading Python runtime... 0MB / 0MB"}));

  const auto& paths = python_.paths();
  EXPECT_EQ(testing::slurp(paths.env_dir() / "pip-arguments"),
            "-m pip install --no-warn-script-location numpy matplotlib pandas scipy sympy Pillow openpyxl seaborn\n");
  // Neither the downloaded archive nor the folder it was unpacked in may outlive a successful
  // set-up.
  EXPECT_FALSE(std::filesystem::exists(paths.archive_path()));
  EXPECT_FALSE(std::filesystem::exists(paths.staging_dir()));
  EXPECT_EQ(*call("check_python_env"),
            (OrderedJson{{"installed", true}, {"path", (paths.env_dir() / "bin" / "python3").string()}}));

  // Installed: nothing is fetched or announced again.
  EXPECT_EQ(*call("preload_python_env"), nullptr);
  EXPECT_EQ(python_.server().requests().size(), 1u);
  EXPECT_EQ(progress().size(), seen.size());
}

// An archive big enough for the download to be reported in many steps with differing sizes.
class LargePythonSetup : public PythonSetup {
 protected:
  // Random bytes do not compress: the archive is a little over 12 MiB.
  static std::string large_archive() {
    auto entries = testing::runtime_entries();
    // The fixed seed gives the same bytes, and so the same archive and digest, on every run.
    std::mt19937 random(7);
    std::string noise(12 * 1048576, '\0');
    for (auto& byte : noise) byte = static_cast<char>(random());
    entries.push_back({"python/lib/noise.bin", noise});
    return tar_gz(entries);
  }
  // large_archive is static because it runs before the base class is constructed.
  LargePythonSetup() : PythonSetup(large_archive()) {}
};

TEST_F(LargePythonSetup, ReportsEveryPieceInWholeMebibytes) {
  python_.server().script(PythonApp::archive_reply(archive_, 1048576));
  ASSERT_TRUE(do_setup(python_.app()).ok());
  auto seen = progress();
  std::string total = std::to_string(archive_.size() / 1048576) + "MB";
  // The messages below rely on this: the archive must stay between 12 and 13 MiB, with the folders
  // and headers adding less than one to the noise.
  ASSERT_EQ(total, "12MB");
  // Drops the first event, which has no sizes, and the four after the download.
  std::vector<Progress> downloads(seen.begin() + 1, seen.end() - static_cast<long>(kUnpackAndInstall.size()));
  ASSERT_GE(downloads.size(), 12u);
  double before = 0;
  for (const auto& p : downloads) {
    EXPECT_EQ(p.status, "downloading");
    // Strictly greater: a report that repeats the share of the one before fails too.
    EXPECT_GT(p.progress, before);
    EXPECT_TRUE(p.message.starts_with("Downloading Python runtime... ") && p.message.ends_with("MB / " + total))
        << p.message;
    before = p.progress;
  }
  // The first report comes before a whole mebibyte has arrived, so it is cut down to 0.
  EXPECT_EQ(downloads[0].message, "Downloading Python runtime... 0MB / " + total);
  EXPECT_EQ(downloads.back(), (Progress{"downloading", 0.7, "Downloading Python runtime... 12MB / " + total}));
}

TEST_F(PythonSetup, WithoutContentLengthTheDownloadShowsNoPieces) {
  auto reply = PythonApp::archive_reply(archive_, 1024);
  // Chunked encoding sends no Content-Length. Without a total there is no share to report, so one
  // announcement and the four later events remain, five in all.
  reply.chunked_encoding = true;
  python_.server().script(reply);
  ASSERT_TRUE(do_setup(python_.app()).ok());
  auto seen = progress();
  ASSERT_EQ(seen.size(), 1 + kUnpackAndInstall.size());
  EXPECT_EQ(seen[0], (Progress{"downloading", 0, "Downloading Python runtime..."}));
  EXPECT_EQ(after_download(), kUnpackAndInstall);
}

// Runs four failing downloads one after the other in the same application, so that each also shows
// that the one before did not block it.
TEST_F(PythonSetup, DownloadFailuresEndTheSetUpAndLetTheNextOneStart) {
  struct Case {
    std::string name;
    peers::ScriptedReply reply;
    std::string error_start;  // of the failure and the "error" event
    double progress;
  };
  peers::ScriptedReply missing;
  missing.status = 404;
  missing.chunks = {"no such release"};
  auto stalled = PythonApp::archive_reply(archive_.substr(0, archive_.size() / 2));
  stalled.fault = peers::Fault::StallAfterChunks;
  peers::ScriptedReply reset;
  reset.fault = peers::Fault::ResetAtOnce;
  auto cut = PythonApp::archive_reply(archive_.substr(0, archive_.size() / 2));
  cut.fault = peers::Fault::TruncateAfterChunks;
  // The last field is bound as `share` because `progress` would hide the fixture's method of that
  // name, which the loop calls.
  for (auto& [name, reply, error_start, share] : std::vector<Case>{
           {"404", missing, "Download failed: HTTP 404 Not Found", 0},
           {"reset before an answer", reset, "Download failed: ", 0},
           // The stand-in declares one byte more than it sends of these two.
           {"stalled body", stalled, "Download interrupted: Operation too slow", 0.7},
           {"truncated body", cut, "Download interrupted: ", 0.7},
       }) {
    SCOPED_TRACE(name);
    // Events of the earlier cases are still there, so the count before this one shows that it
    // added its own.
    size_t events_before = progress().size();
    python_.server().script(reply);
    auto started = std::chrono::steady_clock::now();
    auto outcome = do_setup(python_.app());
    // The stalled case has to wait out the one-second limit; the bound leaves ample room for a
    // slow machine and still catches a download that is not given up.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    ASSERT_FALSE(outcome.ok());
    EXPECT_TRUE(outcome.error().starts_with(error_start)) << outcome.error();
    auto seen = progress();
    ASSERT_GT(seen.size(), events_before);
    EXPECT_EQ(seen.back().status, "error");
    EXPECT_EQ(seen.back().message, outcome.error());
    // Nearly the whole declared body arrives in the last two cases. With 300 bytes sent of 301
    // declared, the share is 0.7 * 300 / 301, about 0.698, which the tolerance accepts.
    EXPECT_NEAR(seen.back().progress, share, 0.01);
    EXPECT_FALSE(runtime_folder_exists());
  }
  // The flag was cleared every time: the next set-up runs.
  python_.server().script(PythonApp::archive_reply(archive_));
  EXPECT_TRUE(do_setup(python_.app()).ok());
  EXPECT_TRUE(is_python_installed(python_.paths()));
}

// The other archive is well formed and differs only in how its interpreter answers the installer,
// so nothing but the digest can refuse it.
TEST_F(PythonSetup, AnArchiveWithAnotherDigestIsNeverUnpacked) {
  auto other = tar_gz(testing::runtime_entries("echo other"));
  python_.server().script(PythonApp::archive_reply(other));
  auto outcome = do_setup(python_.app());
  ASSERT_FALSE(outcome.ok());
  std::string expected = "Checksum mismatch for " + runtime_archive_name() + ": expected " + sha256_hex(archive_) +
                         ", got " + sha256_hex(other);
  EXPECT_EQ(outcome.error(), expected);
  // The digest is checked after unpacking has been announced, so one "extracting" event comes
  // before the error, and the share stays at 0.7.
  EXPECT_EQ(after_download(), (std::vector<Progress>{{"extracting", 0.7, "Extracting Python runtime..."},
                                                     {"error", 0.7, expected}}));
  EXPECT_FALSE(runtime_folder_exists());
  EXPECT_FALSE(std::filesystem::exists(python_.paths().staging_dir()));
}

// Each case has its own archive and therefore its own application with the matching digest: the
// refusal must come from unpacking, not from the checksum.
TEST(PythonSetupArchive, EntriesLeadingOutsideAreRefusedAndNothingEscapes) {
  struct Case {
    std::string name;
    TarEntry entry;
    std::string reason;
  };
  // The upward link lies in python/, so its first ".." reaches the archive's root and the other
  // two lead above it.
  for (const auto& [name, entry, reason] : std::vector<Case>{
           {"dot dot", {"python/../../escaped.txt", "outside"}, "Path contains '..'"},
           {"absolute", {"/tmp/quirel-escaped-absolute.txt", "outside"}, "Path is absolute"},
           {"absolute link", {"python/etc", "/etc", TarEntry::Kind::link}, "Link target is absolute"},
           {"link upwards", {"python/up", "../../..", TarEntry::Kind::link}, "Link target leads outside the archive"},
       }) {
    SCOPED_TRACE(name);
    auto entries = testing::runtime_entries();
    // The bad entry goes right after the python/ folder, with good entries behind it, so unpacking
    // has begun when it is met and the leftovers must be cleared away.
    entries.insert(entries.begin() + 1, entry);
    auto archive = tar_gz(entries);
    PythonApp python(sha256_hex(archive));
    python.server().script(PythonApp::archive_reply(archive));
    auto outcome = do_setup(python.app());
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "Extraction failed: " + reason);
    auto events = python.events().all();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().payload, (Json{{"status", "error"}, {"progress", 0.7}, {"message", outcome.error()}}));
    const auto& paths = python.paths();
    EXPECT_FALSE(std::filesystem::exists(paths.env_dir()));
    EXPECT_FALSE(std::filesystem::exists(paths.staging_dir()));
    // Looks both in the application's folder and one above it, where "python/../../" could lead.
    EXPECT_FALSE(std::filesystem::exists(paths.app_folder.parent_path() / "escaped.txt"));
    EXPECT_FALSE(std::filesystem::exists(paths.app_folder / "escaped.txt"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/quirel-escaped-absolute.txt"));
  }
}

class FailingPipSetup : public PythonSetup {
 protected:
  // The interpreter writes the message to standard error and exits with 1 when called as the
  // installer.
  FailingPipSetup()
      : PythonSetup(tar_gz(testing::runtime_entries("echo 'ERROR: No matching distribution found for numpy' >&2; exit 1"))) {}
};

TEST_F(FailingPipSetup, AFailedInstallerLeavesARuntimeThatCountsAsInstalled) {
  python_.server().script(PythonApp::archive_reply(archive_));
  auto outcome = call("preload_python_env");
  ASSERT_FALSE(outcome.ok());
  // The installer's error text is passed on as it is, with the newline that echo put at its end.
  std::string text = "pip install failed: ERROR: No matching distribution found for numpy\n";
  EXPECT_EQ(outcome.error(), text);
  EXPECT_EQ(progress().back(), (Progress{"error", 0.9, text}));
  // Being installed is judged by the interpreter, not by the packages. The second preload below
  // therefore returns at once and does not try the installer again.
  EXPECT_EQ(call("check_python_env")->at("installed"), true);
  size_t events = progress().size();
  EXPECT_EQ(*call("preload_python_env"), nullptr);
  EXPECT_EQ(progress().size(), events);
}

TEST_F(PythonSetup, AFolderWithoutInterpreterIsReplacedAndAnArchiveWithoutOneFails) {
  // A runtime folder left without bin/python3 counts as missing and goes.
  const auto& paths = python_.paths();
  std::filesystem::create_directories(paths.env_dir() / "lib");
  std::ofstream(paths.env_dir() / "lib" / "stale.txt") << "left over";
  python_.server().script(PythonApp::archive_reply(archive_));
  ASSERT_TRUE(do_setup(python_.app()).ok());
  EXPECT_FALSE(std::filesystem::exists(paths.env_dir() / "lib" / "stale.txt"));
  EXPECT_TRUE(std::filesystem::exists(paths.env_dir() / "lib" / "README.txt"));

  // The digest matches and the archive unpacks without error, so the lack of bin/python3 is what
  // fails, at the 0.8 reached when unpacking is complete.
  auto empty = tar_gz({{"python/", "", TarEntry::Kind::folder, 0755}, {"python/README", "no interpreter"}});
  PythonApp without(sha256_hex(empty));
  without.server().script(PythonApp::archive_reply(empty));
  auto outcome = do_setup(without.app());
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "Python executable not found after extraction");
  auto events = without.events().all();
  EXPECT_EQ(events.back().payload,
            (Json{{"status", "error"}, {"progress", 0.8}, {"message", "Python executable not found after extraction"}}));
}

// A download the stand-in holds back for a while without failing.
class HeldPythonSetup : public PythonSetup {
 protected:
  // The last limit is raised from one second to a minute, so that the time the test holds the
  // download back does not count as a stall.
  HeldPythonSetup() : PythonSetup(tar_gz(testing::runtime_entries()), {2000ms, 1, 60s}) {}
};

// Sets its promise once: when told, else when it goes out of scope.
class Release {
 public:
  // Keeps a reference, so the promise has to be declared before this object and outlive it.
  explicit Release(std::promise<void>& promise) : promise_(promise) {}
  ~Release() { now(); }
  void now() {
    // A second set_value would throw, and from the destructor that would end the program;
    // call_once makes an early now() and the later destructor work together.
    std::call_once(once_, [this] { promise_.set_value(); });
  }

 private:
  std::promise<void>& promise_;
  std::once_flag once_;
};

TEST_F(HeldPythonSetup, ASecondSetUpWhileOneRunsFailsAtOnce) {
  // The download waits at the stand-in until the second set-up has been
  // answered, so the first one is running then however slow the machine.
  std::promise<void> arrived;
  std::promise<void> go_on;
  // The handler owns copies of the future and the reply but refers to `arrived`, which is set
  // once: a second request would make set_value throw.
  python_.server().route([&arrived, held = go_on.get_future().share(), reply = PythonApp::archive_reply(archive_)](
                             const peers::RecordedRequest&) {
    arrived.set_value();
    held.wait();
    return std::optional(reply);
  });
  // Runs on a thread of its own because call() blocks until the set-up is over.
  auto first = std::async(std::launch::async, [&] { return call("preload_python_env"); });
  // Declared after `first`, whose end waits for the download: whatever
  // fails below lets the download go on first.
  Release release(go_on);
  // Once the request has arrived, the first set-up is surely in progress. The time limit keeps the
  // test from hanging if it never gets that far.
  ASSERT_EQ(arrived.get_future().wait_for(30s), std::future_status::ready);
  size_t events = progress().size();
  auto second = call("preload_python_env");
  release.now();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Python environment setup already in progress");
  auto outcome = first.get();
  EXPECT_TRUE(outcome.ok()) << outcome.error();
  // The refused set-up sent no request of its own, and the first one still ran to its end.
  EXPECT_EQ(python_.server().requests().size(), 1u);
  EXPECT_GT(progress().size(), events);
  EXPECT_EQ(progress().back().status, "done");
}

}  // namespace
}  // namespace quirel
