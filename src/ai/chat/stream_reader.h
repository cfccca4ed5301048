// One round's streamed answer, read as it arrives: the body is cut into
// lines at line-feed bytes and each whole line is decoded as UTF-8 (so a
// character split between two reads arrives intact), lines beginning
// "data:" (with or without one blank) carry one SseChunk, the text pieces of
// a block go to the interface together as one "delta" (a service that sends
// a word an event would otherwise flood the window with events), and tool
// calls sent in pieces are assembled by their index.
//
// Limits: the bytes after the last line feed plus a new block may hold at
// most 512 KiB; a block that would pass that is dropped together with the
// pending bytes, reported only on standard error. Unreadable data lines are
// dropped silently. The turn's answer text has a total size limit: past it
// the round stops reading and ends with limit_error(). What one answer may
// ask of the tools is bounded too, so no answer can make the host or the
// window hold more than a few MiB for it: a call's arguments past their
// limit are kept only as a short head (the call is then refused, not run),
// and calls past the number one answer may ask for are only counted.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/chat/stream_records.h"
#include "ai/chat/turn_events.h"

namespace quirel {

struct RoundAnswer {
  std::string text;                          // every "delta" piece, joined
  std::optional<std::string> finish_reason;  // the last one received
  std::vector<ToolCall> tool_calls;          // by ascending index
  // Per call, why it must not run: its arguments past their limit (then
  // only their head is kept) or an id or name cut short.
  std::vector<std::optional<std::string>> refusals;
  size_t calls_left_out = 0;  // calls past the number one answer may ask for
};

class StreamReader {
 public:
  static constexpr size_t kLineBufferLimit = 524288;
  static constexpr size_t kAnswerTextLimit = 4 * 1024 * 1024;
  // The largest legitimate call, write_file's 1 MiB of content, with room
  // for its escapes and the rest of its JSON.
  static constexpr size_t kToolArgumentsLimit = 1024 * 1024 + 256 * 1024;
  // What is kept of arguments past the limit, to show the call.
  static constexpr size_t kArgumentsHeadKept = 2048;
  static constexpr size_t kToolCallsPerAnswer = 32;
  // A call's id and name past these are cut (the call is then refused).
  static constexpr size_t kToolIdentityLimit = 256;

  // `text_before` is the answer text earlier rounds of the turn streamed.
  StreamReader(const TurnEvents& events, std::shared_ptr<const std::atomic<bool>> cancel, size_t text_before = 0)
      : events_(events), cancel_(std::move(cancel)), text_before_(text_before) {}

  // One block of the body. False once the round is cancelled: the rest of
  // the body must not be read.
  bool block(std::string_view bytes);
  // The body broke off: "error" "Stream read error: {text}", unless the
  // round is cancelled.
  void read_error(std::string_view text);
  // When the cancel flag is raised, ends the round as cancelled ("done"
  // with the empty text, sent once) and answers true.
  bool notice_cancel();
  bool cancelled() const { return cancelled_; }
  // Set once the answer text or a tool call's arguments passed its limit.
  const std::optional<std::string>& limit_error() const { return limit_error_; }

  // The round's answer; bytes after the last line feed are dropped.
  RoundAnswer finish() &&;

 private:
  void read_line(std::string_view bytes);
  void apply(const SseChunk& chunk);
  void add_piece(const SseDeltaToolCall& piece);
  void send_block_text();

  const TurnEvents& events_;
  std::shared_ptr<const std::atomic<bool>> cancel_;
  bool cancelled_ = false;
  size_t text_before_;
  std::optional<std::string> limit_error_;
  std::string pending_;  // bytes after the last line feed
  std::optional<std::string> block_text_;  // the text pieces of the block being read, once one came
  RoundAnswer answer_;
  struct Asked {
    ToolCall call;
    size_t argument_bytes = 0;
    bool identity_cut = false;
    std::optional<std::string> refusal() const;
  };
  std::map<uint32_t, Asked> calls_;
  size_t calls_left_out_ = 0;
};

}  // namespace quirel
