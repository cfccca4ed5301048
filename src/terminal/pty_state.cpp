/*
 * Keeps a map of login shells by session id, each with its child, a reader thread and, when a
 * transcript could be created, a flusher thread. Output goes from PtyReader to run_reader, which
 * counts it in OutputCredit, emits it and copies it to the transcript; acknowledge gives credit
 * back and so lets a held reader go on. mutex_ guards the map, and the thread functions do not
 * lock it: they share the credit, the flusher's stop flag and the TranscriptSlot, each with a lock
 * of its own. A stored session ends by leaving the map, after which ~PtySession stops and joins
 * its threads.
 */
#include "terminal/pty_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fmt/format.h>
#include <system_error>

#include "framework/base64.h"
#include "framework/files.h"
#include "framework/utf8.h"

namespace quirel {

namespace {

constexpr PtySize kInitialSize{24, 80};
constexpr auto kFlusherStopPause = std::chrono::milliseconds(100);
// Counted for each session in turn, from the moment its kill has returned.
constexpr auto kExitWaitLimit = std::chrono::seconds(2);
constexpr auto kExitWaitPoll = std::chrono::milliseconds(50);

// Variables a login shell or the programs it starts would run code from.
constexpr std::string_view kRefusedNames[] = {"ENV",          "ZDOTDIR",         "BASH_ENV",
                                              "PERL5LIB",     "NODE_PATH",       "LD_PRELOAD",
                                              "PYTHONPATH",   "PROMPT_COMMAND",  "LD_LIBRARY_PATH",
                                              "DYLD_LIBRARY_PATH", "DYLD_INSERT_LIBRARIES"};

template <class... Args>
void trace(fmt::format_string<Args...> format, Args&&... args) {
  fmt::print(stderr, format, std::forward<Args>(args)...);
}

// The name is compared in upper case, so "ld_preload" is refused like "LD_PRELOAD"; entries of
// kRefusedNames must therefore be written in upper case. The error shows the name as it was given.
Status check_variable_name(const std::string& name) {
  std::string upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
  if (std::find(std::begin(kRefusedNames), std::end(kRefusedNames), upper) != std::end(kRefusedNames)) {
    return fail(fmt::format("Environment variable '{}' is not allowed", name));
  }
  if (!all_alphanumeric_or(name, "_")) return fail("Invalid environment variable name");
  return ok();
}

// The value reaches PtyCommand::program, which is not searched on PATH. An unset SHELL or one that
// is not valid UTF-8 gives /bin/sh.
std::string login_shell() {
  const char* shell = std::getenv("SHELL");
  if (!shell || !is_valid_utf8(shell)) return "/bin/sh";
  return shell;
}

bool usable_lang() {
  const char* lang = std::getenv("LANG");
  return lang && *lang && is_valid_utf8(lang);
}

// Nothing can be escaped inside single quotes, so each quote in the text closes the string, adds
// an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string single_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted.push_back(c);
  }
  return quoted + "'";
}

// The session's output that the window has not yet written.
class OutputCredit {
 public:
  // Waits while the window is behind; false once the session is stopping.
  bool wait_for_room() {
    std::unique_lock lock(mutex_);
    // The gap between the marks keeps the reader from stopping and starting at every
    // acknowledgement: with a mark of 1 MiB it halts at 1 MiB unacknowledged and goes on at 768
    // KiB. Below the high mark it passes at once, even when above the low one. The test comes
    // before a read, so one chunk can carry the count past the mark.
    if (unacked_ >= high_) wake_.wait(lock, [&] { return stopped_ || unacked_ <= low_mark(); });
    return !stopped_;
  }
  bool behind() {
    std::lock_guard lock(mutex_);
    return unacked_ >= PTY_BEHIND_UNACKED;
  }
  void sent(size_t bytes) {
    std::lock_guard lock(mutex_);
    unacked_ += bytes;
  }
  void acknowledged(size_t bytes) {
    std::lock_guard lock(mutex_);
    // An acknowledgement larger than the count brings it to zero: 500 against 300 leaves 0, where
    // a plain subtraction would wrap the unsigned count and hold the reader.
    unacked_ -= std::min(bytes, unacked_);
    follow_pace(bytes);
    // Compared after follow_pace, which may have moved the mark; the waiting reader tests the same
    // new mark when it wakes.
    if (unacked_ <= low_mark()) wake_.notify_all();
  }
  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    wake_.notify_all();
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kPaceSpan = std::chrono::milliseconds(100);

  size_t low_mark() const { return high_ - high_ / 4; }

  // The pace is what the window acknowledged over the last span: a window
  // held back by the mark writes at mark / round trip, so the mark grows
  // while the round trip is shorter than PTY_IN_FLIGHT_TIME, until the
  // window's own speed holds it.
  void follow_pace(size_t bytes) {
    auto now = Clock::now();
    acked_in_span_ += bytes;
    auto span = now - span_start_;
    // Bytes add up until the span is long enough. An idle stretch belongs to the span too, so the
    // first acknowledgement after it measures a low pace.
    if (span < kPaceSpan) return;
    // With 1 MiB acknowledged in 100 ms the pace is 10 MiB/s, and 250 ms of that puts the mark at
    // 2.5 MiB. With 200 KiB in 100 ms the wanted mark is 500 KiB: a mark of 8 MiB then falls to 6
    // MiB, and one of 1 MiB stays, being the lower bound.
    double per_second = static_cast<double>(acked_in_span_) / std::chrono::duration<double>(span).count();
    double wanted = per_second * std::chrono::duration<double>(PTY_IN_FLIGHT_TIME).count();
    // Acknowledgements come a write at a time, so one span's pace is rough:
    // the mark rises at once and falls by at most a quarter a span.
    size_t kept = high_ - high_ / 4;
    high_ = std::clamp(std::max(static_cast<size_t>(wanted), kept), PTY_UNACKED_HIGH, PTY_UNACKED_MOST);
    acked_in_span_ = 0;
    span_start_ = now;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  size_t unacked_ = 0;
  size_t high_ = PTY_UNACKED_HIGH;
  size_t acked_in_span_ = 0;
  Clock::time_point span_start_ = Clock::now();
  bool stopped_ = false;
};

// The flag is set and tested under the mutex, so a stop that comes just before the flusher starts
// to wait is not missed.
struct FlusherControl {
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
};

void run_reader(std::shared_ptr<PtyReader> reader, std::shared_ptr<OutputCredit> credit, std::string id,
                PtyEventSink events, std::shared_ptr<TranscriptSlot> transcript) {
  trace("[pty] reader thread started: session={}\n", id);
  // Sized for the larger of the two reads in next_read, since both fill this one buffer.
  std::vector<char> buffer(PTY_BEHIND_CHUNK);
  auto next_read = [&] {
    // A stopped session is reported as the end of output, so the loop leaves by its usual way and
    // still emits pty-exit.
    if (!credit->wait_for_room()) return PtyRead{PtyRead::Kind::end, 0, {}};
    if (credit->behind()) return reader->read(buffer.data(), PTY_BEHIND_CHUNK, PTY_GATHER_TIME);
    return reader->read(buffer.data(), PTY_READ_CHUNK);
  };
  for (;;) {
    auto read = next_read();
    if (read.kind == PtyRead::Kind::failed) {
      trace("[pty] reader error: session={}, err={}\n", id, read.error);
      break;
    }
    if (read.kind == PtyRead::Kind::end) {
      trace("[pty] reader EOF: session={}\n", id);
      break;
    }
    std::string_view chunk(buffer.data(), read.length);
    // Counted before the event goes out: an acknowledgement that came ahead of the count would be
    // cut to what was counted so far, and the rest would stay unacknowledged.
    credit->sent(chunk.size());
    events->emit_with_bytes("pty-data", Json{{"session_id", id}}, "data", std::string(chunk));
    if (transcript) {
      std::lock_guard lock(transcript->mutex);
      // A refused or failed write is ignored, so the terminal goes on without that chunk in its
      // transcript. The slot is tested under its lock because kill may empty it between two
      // chunks.
      if (transcript->logger) (void)transcript->logger->write(chunk);
    }
  }
  trace("[pty] emitting pty-exit: session={}\n", id);
  events->emit("pty-exit", Json{{"session_id", id}});
}

void run_flusher(std::shared_ptr<FlusherControl> control, std::shared_ptr<TranscriptSlot> transcript) {
  for (;;) {
    {
      std::unique_lock lock(control->mutex);
      // The period is also the longest wait for a stop, which wakes it early. The control lock is
      // released before the transcript's is taken, so stop_flusher does not wait for a sync to the
      // disk.
      if (control->wake.wait_for(lock, TRANSCRIPT_FLUSH_PERIOD, [&] { return control->stop; })) return;
    }
    std::lock_guard lock(transcript->mutex);
    // An emptied slot or a failed flush ends this thread; the reader does not depend on it and
    // goes on appending.
    if (!transcript->logger || !transcript->logger->flush_sync()) return;
  }
}

}  // namespace

// Both members are required. The name itself is not judged here; spawn and type_exports do that
// with check_variable_name.
Mismatch JsonReader<EnvVar>::read(const Json& value, EnvVar& out) {
  if (!value.is_object()) return invalid_type(value, "struct EnvVar");
  return FieldReader(value, "struct EnvVar").required("key", out.key).required("value", out.value).result();
}

class PtySession {
 public:
  std::unique_ptr<PtyChild> child;
  std::shared_ptr<PtyReader> reader;
  std::shared_ptr<OutputCredit> credit = std::make_shared<OutputCredit>();
  std::shared_ptr<TranscriptSlot> transcript;  // null without a transcript
  std::shared_ptr<FlusherControl> flusher = std::make_shared<FlusherControl>();
  // Decides in PtyState::kill whether the transcript is closed and kept or discarded. It is set
  // before the write to the child, so a failed write counts as input too.
  bool has_input = false;
  std::vector<std::filesystem::path> export_files;
  std::thread reader_thread;
  std::thread flusher_thread;

  void stop_flusher() {
    {
      std::lock_guard lock(flusher->mutex);
      flusher->stop = true;
    }
    flusher->wake.notify_all();
  }

  // Takes the transcript away from both threads.
  std::unique_ptr<SessionLogger> take_transcript() {
    // Waits for a write or flush in progress, since both threads hold the slot's lock while they
    // use the logger. Afterwards they find the slot empty.
    if (!transcript) return nullptr;
    std::lock_guard lock(transcript->mutex);
    return std::move(transcript->logger);
  }

  // Ends both threads and removes export files the shell has not sourced.
  ~PtySession() {
    stop_flusher();
    // The reader may be waiting in one of two places, for credit or for terminal output, so both
    // are ended before the join. A std::thread destroyed while still joinable would terminate the
    // process.
    credit->stop();
    if (reader) reader->stop();
    if (reader_thread.joinable()) reader_thread.join();
    if (flusher_thread.joinable()) flusher_thread.join();
    for (const auto& file : export_files) ::unlink(file.c_str());
  }
};

std::optional<std::string> provider_label(const std::optional<std::vector<EnvVar>>& env_vars) {
  if (!env_vars || env_vars->empty()) return std::nullopt;
  std::string label;
  for (const auto& variable : *env_vars) {
    if (!label.empty()) label += ", ";
    label += variable.key + "=\u2026";
  }
  return label;
}

// A value a"b under the key K gives the line export K="a\"b". The key is written without quotes,
// so it must have passed check_variable_name, as type_exports sees to.
std::string export_script(const std::vector<EnvVar>& env_vars) {
  std::string script;
  for (const auto& variable : env_vars) {
    std::string value;
    for (char c : variable.value) {
      if (c == '"') value.push_back('\\');
      value.push_back(c);
    }
    script += fmt::format("export {}=\"{}\"\n", variable.key, value);
  }
  return script;
}

PtyState::PtyState(std::filesystem::path transcript_folder) : transcript_folder_(std::move(transcript_folder)) {}

PtyState::~PtyState() { kill_all_at_exit(); }

size_t PtyState::size() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

Status PtyState::spawn(const std::string& session_id, const std::string& cwd,
                       const std::optional<std::vector<EnvVar>>& env_vars, PtyEventSink events) {
  trace("[pty] spawn: session={}, cwd={}\n", session_id, cwd);
  // Held to the end, so the limit and the test for a duplicate id still hold when the session is
  // stored.
  std::lock_guard lock(mutex_);
  if (sessions_.size() >= MAX_PTY_SESSIONS) return fail(fmt::format("Maximum {} terminals allowed", MAX_PTY_SESSIONS));
  if (sessions_.count(session_id)) return fail("Session already exists");

  auto pair = PtyPair::open(kInitialSize);
  if (!pair) return fail("Failed to create PTY: " + pair.error());
  trace("[pty] openpty ok\n");
  PtyCommand command{login_shell(), {"-l"}, cwd, {{"TERM", "xterm-256color"}}};
  trace("[pty] shell={}\n", command.program);
  // Added ahead of the caller's variables, so a LANG given there replaces this one, as it would
  // TERM.
  if (!usable_lang()) command.env.emplace_back("LANG", "en_US.UTF-8");
  if (!env_vars) {
    trace("[pty] no env vars provided\n");
  } else {
    trace("[pty] injecting {} env vars\n", env_vars->size());
    for (const auto& variable : *env_vars) {
      if (auto checked = check_variable_name(variable.key); !checked) return checked;
      trace("[pty] env: {}\n", variable.key);
      command.env.emplace_back(variable.key, variable.value);
    }
  }

  auto session = std::make_unique<PtySession>();
  auto child = PtyChild::spawn(std::move(pair).value(), command);
  if (!child) return fail("Failed to spawn shell: " + child.error());
  session->child = std::move(child).value();
  trace("[pty] child spawned\n");
  trace("[pty] slave dropped\n");
  auto reader = session->child->clone_reader();
  if (!reader) return fail("Failed to clone reader: " + reader.error());
  session->reader = std::move(reader).value();
  trace("[pty] reader cloned\n");
  trace("[pty] writer taken\n");

  // A transcript that cannot be created does not fail the spawn: the session then runs with a null
  // slot and without a flusher.
  auto logger = SessionLogger::create(transcript_folder_, session_id, provider_label(env_vars), cwd);
  if (logger) {
    session->transcript = std::make_shared<TranscriptSlot>();
    session->transcript->logger = std::move(logger).value();
  }
  try {
    if (session->transcript) session->flusher_thread = std::thread(run_flusher, session->flusher, session->transcript);
    session->reader_thread = std::thread(run_reader, session->reader, session->credit, session_id, std::move(events), session->transcript);
  } catch (const std::system_error& error) {
    // The flusher may already be running when the second thread fails to start. Emptying the slot
    // takes the file from it, and the session's destructor then stops and joins it.
    if (auto logger = session->take_transcript()) (void)SessionLogger::discard(std::move(logger));
    return fail(fmt::format("Failed to start the session's threads: {}", error.what()));
  }
  sessions_.emplace(session_id, std::move(session));
  trace("[pty] session stored: {}\n", session_id);
  return ok();
}

Status PtyState::write(const std::string& session_id, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  auto found = sessions_.find(session_id);
  if (found == sessions_.end()) return fail("Session not found");
  found->second->has_input = true;
  if (auto written = found->second->child->write(bytes); !written) return fail("Write failed: " + written.error());
  return ok();
}

Status PtyState::acknowledge(const std::string& session_id, size_t bytes) {
  std::lock_guard lock(mutex_);
  auto found = sessions_.find(session_id);
  if (found == sessions_.end()) return fail("Session not found");
  found->second->credit->acknowledged(bytes);
  return ok();
}

Status PtyState::resize(const std::string& session_id, uint16_t cols, uint16_t rows) {
  trace("[pty] resize: session={}, cols={}, rows={}\n", session_id, cols, rows);
  std::lock_guard lock(mutex_);
  auto found = sessions_.find(session_id);
  if (found == sessions_.end()) return fail("Session not found");
  // PtySize takes rows first while this method takes cols first; both are uint16_t, so a swap
  // would compile.
  if (auto resized = found->second->child->resize({rows, cols}); !resized) return fail("Resize failed: " + resized.error());
  return ok();
}

Status PtyState::type_exports(const std::string& session_id, const std::vector<EnvVar>& env_vars) {
  std::lock_guard lock(mutex_);
  auto found = sessions_.find(session_id);
  if (found == sessions_.end()) return fail("Session not found");
  PtySession& session = *found->second;
  for (const auto& variable : env_vars) {
    // Every name is checked before the file is made, so one refused name leaves nothing on disk
    // and types nothing.
    if (auto checked = check_variable_name(variable.key); !checked) return checked;
  }
  std::string path = (std::filesystem::temp_directory_path() / "quirel-env-XXXXXX").string();
  int fd = ::mkstemp(path.data());  // owner-only
  if (fd < 0) return fail(os_error_text(errno));
  ::close(fd);
  if (auto written = write_file_atomic(path, export_script(env_vars)); !written) {
    ::unlink(path.c_str());
    return written;
  }
  // Recorded before the line is typed: if the shell does not come to run it, the destructor
  // removes the file. When the shell has removed it already, that unlink fails and is ignored.
  session.export_files.push_back(path);
  session.has_input = true;
  // The leading blank keeps the line out of the shell's history.
  std::string quoted = single_quoted(path);
  std::string line = fmt::format(" . {0}; rm -f {0}; clear\n", quoted);
  if (auto written = session.child->write(line); !written) return fail("Write failed: " + written.error());
  return ok();
}

void PtyState::kill(const std::string& session_id) {
  trace("[pty] kill: session={}\n", session_id);
  std::lock_guard lock(mutex_);
  auto found = sessions_.find(session_id);
  if (found == sessions_.end()) return;
  std::unique_ptr<PtySession> session = std::move(found->second);
  sessions_.erase(found);
  session->stop_flusher();
  std::this_thread::sleep_for(kFlusherStopPause);
  // Taken before the child is killed, so output that arrives from here on is still emitted but no
  // longer recorded.
  if (auto logger = session->take_transcript()) {
    if (session->has_input) (void)SessionLogger::close(std::move(logger));
    else (void)SessionLogger::discard(std::move(logger));
  }
  session->child->kill();
  (void)session->child->wait();
  trace("[pty] child killed: {}\n", session_id);
}

void PtyState::kill_all_at_exit() {
  std::map<std::string, std::unique_ptr<PtySession>> leaving;
  {
    std::lock_guard lock(mutex_);
    // The map is emptied in one step and the lock released, so the waits below do not block other
    // callers. A second call, such as the destructor's after an explicit one, finds nothing left
    // to do.
    leaving.swap(sessions_);
  }
  for (auto& [id, session] : leaving) {
    trace("[cleanup] killing PTY session: {}\n", id);
    session->child->kill();
    auto deadline = std::chrono::steady_clock::now() + kExitWaitLimit;
    for (;;) {
      auto ended = session->child->try_wait();
      if (!ended) {
        trace("[cleanup] wait failed for {}: {}\n", id, ended.error());
        break;
      }
      if (*ended) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        trace("[cleanup] wait timed out for PTY {}\n", id);
        break;
      }
      std::this_thread::sleep_for(kExitWaitPoll);
    }
    // The transcript is written out and synced, without its closing line.
    session.reset();
  }
}

}  // namespace quirel
