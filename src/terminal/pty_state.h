// The terminal sessions of the interface's panes: login shells on
// pseudo-terminals, named by ids the interface chooses. Each session sends
// its output as "pty-data" events from a reading thread of its own (the
// bytes as an event's member of bytes, EventSink::emit_with_bytes, which the
// page takes as a Uint8Array), and "pty-exit" when the output ends; it
// records the output in a transcript, flushed every 2 s by a second thread,
// which is closed at kill when the session received input and deleted when it
// received none. Trace lines go to standard error and name variables, never
// their values.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "framework/app_handle.h"
#include "framework/json.h"
#include "framework/json_read.h"
#include "framework/result.h"
#include "terminal/pty.h"
#include "terminal/session_logger.h"

namespace quirel {

inline constexpr size_t MAX_PTY_SESSIONS = 20;
// One read takes what the terminal has ready, up to this much, so a flood
// travels in few large events while a keystroke's echo still goes at once.
inline constexpr size_t PTY_READ_CHUNK = 64 * 1024;
// While the window has at least a write of its own (PTY_BEHIND_UNACKED) still
// to do, each event costs it more than its bytes do: a read then gathers what
// comes for PTY_GATHER_TIME, up to PTY_BEHIND_CHUNK, into one event.
inline constexpr size_t PTY_BEHIND_UNACKED = 256 * 1024;
inline constexpr size_t PTY_BEHIND_CHUNK = 256 * 1024;
inline constexpr std::chrono::milliseconds PTY_GATHER_TIME{8};
// Output sent to the window and not yet acknowledged as written: above the
// high mark a session's reader stops taking output from its terminal until
// the window has caught up to the low mark, a quarter below. A flood then
// waits in the terminal, where the program blocks and Ctrl+C still reaches it
// at once, rather than in queues of the host and the page. The high mark
// follows the pace at which the window writes, so that what is in flight
// lasts it about PTY_IN_FLIGHT_TIME: long enough to cover an acknowledgement's
// way back, short enough for the prompt after Ctrl+C to come at once. It
// starts at PTY_UNACKED_HIGH and stays between that and PTY_UNACKED_MOST.
inline constexpr size_t PTY_UNACKED_HIGH = 1024 * 1024;
inline constexpr size_t PTY_UNACKED_LOW = PTY_UNACKED_HIGH - PTY_UNACKED_HIGH / 4;
inline constexpr size_t PTY_UNACKED_MOST = 8 * 1024 * 1024;
inline constexpr std::chrono::milliseconds PTY_IN_FLIGHT_TIME{250};
inline constexpr std::chrono::seconds TRANSCRIPT_FLUSH_PERIOD{2};

struct EnvVar {
  std::string key;
  std::string value;
};

template <>
struct JsonReader<EnvVar> {
  static Mismatch read(const Json& value, EnvVar& out);
};

// Where the events of the sessions go (the application's event channel).
using PtyEventSink = std::shared_ptr<EventSink>;

// The transcript shared by a session's two threads and its kill, which
// empties the slot so that neither thread touches the file again.
struct TranscriptSlot {
  std::mutex mutex;
  std::unique_ptr<SessionLogger> logger;
};

class PtySession;

class PtyState {
 public:
  explicit PtyState(std::filesystem::path transcript_folder);
  ~PtyState();

  // Errors: "Maximum 20 terminals allowed", "Session already exists",
  // "Failed to create PTY: {}", "Environment variable '{}' is not allowed",
  // "Invalid environment variable name", "Failed to spawn shell: {}",
  // "Failed to clone reader: {}", "Failed to take writer: {}".
  Status spawn(const std::string& session_id, const std::string& cwd, const std::optional<std::vector<EnvVar>>& env_vars,
               PtyEventSink events);
  // Errors: "Session not found", "Write failed: {}".
  Status write(const std::string& session_id, std::string_view bytes);
  // The window has written `bytes` more of the session's output. Errors:
  // "Session not found".
  Status acknowledge(const std::string& session_id, size_t bytes);
  // Errors: "Session not found", "Resize failed: {}".
  Status resize(const std::string& session_id, uint16_t cols, uint16_t rows);
  // Finishes the transcript, kills the shell and reaps it; nothing for an
  // unknown id.
  void kill(const std::string& session_id);

  // Types into the session a line that sources an owner-only file of
  // `export` lines, removes it and clears the screen, so the values reach the
  // shell without ever being shown or recorded. Errors: "Session not found",
  // the system's text of a failed file write, "Write failed: {}".
  Status type_exports(const std::string& session_id, const std::vector<EnvVar>& env_vars);

  // The exit clean-up: every session leaves the map, its shell is killed and
  // waited for (up to 2 s); transcripts are written out but not closed.
  void kill_all_at_exit();

  size_t size() const;
  const std::filesystem::path& transcript_folder() const { return transcript_folder_; }

 private:
  std::filesystem::path transcript_folder_;
  mutable std::mutex mutex_;
  std::map<std::string, std::unique_ptr<PtySession>> sessions_;
};

// The trace label of a transcript: "A=…, B=…"; none without variables.
std::optional<std::string> provider_label(const std::optional<std::vector<EnvVar>>& env_vars);

// The text of a file of export lines: each value in double quotes with its
// double quotes escaped, so the shell expands "$", "`" and "\" as typed.
std::string export_script(const std::vector<EnvVar>& env_vars);

}  // namespace quirel
