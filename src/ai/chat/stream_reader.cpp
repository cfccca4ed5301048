/*
 * Turns blocks of a streamed body into interface events and one assembled answer. block() cuts out
 * lines for read_line, which parses the data and hands it to apply; text gathers in the answer and
 * in a per-block buffer, tool-call pieces in a map by index. Cancelling or passing the text limit
 * makes block() return false. finish() comes last, since it moves the answer out.
 */
#include "ai/chat/stream_reader.h"

#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "framework/text.h"
#include "framework/utf8.h"

namespace quirel {
namespace {

constexpr std::string_view kDataPrefix = "data:";
constexpr std::string_view kEndMarker = "[DONE]";

bool is_ascii(char byte) { return static_cast<unsigned char>(byte) < 0x80; }

// The line without white space at either end. Lines nearly always end in
// ASCII, which needs no decoding; `storage` holds the result otherwise.
std::string_view trimmed(std::string_view line, std::string& storage) {
  line = trim(line);
  if (line.empty() || (is_ascii(line.front()) && is_ascii(line.back()))) return line;
  storage = trim_white_space(line);
  return storage;
}

}  // namespace

// The latch makes "done" go out once, however often block() and read_error() ask; without a cancel
// flag the round can't be cancelled.
bool StreamReader::notice_cancel() {
  if (cancelled_) return true;
  if (!cancel_ || !cancel_->load()) return false;
  cancelled_ = true;
  events_.done("");
  return true;
}

bool StreamReader::block(std::string_view bytes) {
  if (notice_cancel() || limit_error_) return false;
  if (bytes.empty()) return true;
  // The sum counts the whole block, even one full of finished lines: 500,000 pending bytes and a
  // block of 30,000 make 530,000, over 524,288, so both are dropped and reading goes on.
  if (pending_.size() + bytes.size() > kLineBufferLimit) {
    std::fprintf(stderr, "[ai] SSE buffer would exceed %zuKB limit, clearing\n", kLineBufferLimit / 1024);
    pending_.clear();
    return true;
  }
  // Lines wholly inside the block are read from it directly; only the
  // unfinished tail is copied.
  size_t start = 0;
  const char* feed = static_cast<const char*>(std::memchr(bytes.data(), '\n', bytes.size()));
  // The pending bytes hold no line feed, so the first one in the block ends their line, which has
  // to be read before the lines lying wholly in the block.
  if (feed && !pending_.empty()) {
    pending_.append(bytes.data(), feed);
    read_line(pending_);
    pending_.clear();
    start = static_cast<size_t>(feed - bytes.data()) + 1;
    feed = static_cast<const char*>(std::memchr(bytes.data() + start, '\n', bytes.size() - start));
  }
  while (feed && !limit_error_) {
    auto end = static_cast<size_t>(feed - bytes.data());
    read_line(bytes.substr(start, end - start));
    start = end + 1;
    feed = static_cast<const char*>(std::memchr(bytes.data() + start, '\n', bytes.size() - start));
  }
  // Sent even when the limit was just hit, so the interface gets the text accepted before it.
  send_block_text();
  if (limit_error_) return false;
  pending_.append(bytes.substr(start));
  return true;
}

void StreamReader::read_error(std::string_view text) {
  if (notice_cancel()) return;
  events_.error("Stream read error: " + std::string(text));
}

void StreamReader::read_line(std::string_view bytes) {
  std::string decoded, trimmed_storage;
  if (!is_valid_utf8(bytes)) bytes = decoded = utf8_lossy(bytes);
  std::string_view line = trimmed(bytes, trimmed_storage);
  if (!line.starts_with(kDataPrefix)) return;
  std::string_view data = line.substr(kDataPrefix.size());
  if (data.starts_with(' ')) data.remove_prefix(1);
  if (data == kEndMarker) return;
  auto chunk = parse_sse_chunk(data);
  if (chunk) apply(*chunk);
}

void StreamReader::apply(const SseChunk& chunk) {
  if (!chunk.choices) return;
  for (const auto& choice : *chunk.choices) {
    if (choice.finish_reason) answer_.finish_reason = choice.finish_reason;
    if (!choice.delta) continue;
    if (choice.delta->content) {
      // The limit covers the turn: with 3 MiB from earlier rounds, 1 MiB is left here. A piece
      // that would pass it is left out whole.
      if (text_before_ + answer_.text.size() + choice.delta->content->size() > kAnswerTextLimit) {
        limit_error_ = fmt::format("The answer is too long (over {} MiB)", kAnswerTextLimit / 1048576);
        return;
      }
      answer_.text += *choice.delta->content;
      if (!block_text_) block_text_.emplace();
      *block_text_ += *choice.delta->content;
    }
    if (!choice.delta->tool_calls) continue;
    for (const auto& piece : *choice.delta->tool_calls) add_piece(piece);
  }
}

void StreamReader::add_piece(const SseDeltaToolCall& piece) {
  // Pieces without an index all go to call 0.
  uint32_t index = piece.index.value_or(0);
  auto entry = calls_.find(index);
  if (entry == calls_.end()) {
    // Counted once, by the piece that opens it with its id.
    if (calls_.size() >= kToolCallsPerAnswer) {
      calls_left_out_ += piece.id.has_value();
      return;
    }
    entry = calls_.emplace(index, Asked{}).first;
    entry->second.call.type = "function";
  }
  Asked& asked = entry->second;
  ToolCall& call = asked.call;
  // A new id replaces the one before, while name pieces are joined.
  if (piece.id) call.id = *piece.id;
  if (piece.function && piece.function->name) call.function.name += *piece.function->name;
  // An id or name no service gives: the call is refused, and what is kept
  // stays small.
  for (std::string* identity : {&call.id, &call.function.name}) {
    if (identity->size() <= kToolIdentityLimit) continue;
    *identity = std::string(truncate_str(*identity, kToolIdentityLimit));
    asked.identity_cut = true;
  }
  if (!piece.function || !piece.function->arguments) return;
  const std::string& more = *piece.function->arguments;
  // Counts what arrived, not what is kept, so a call past the limit stays refused whatever its
  // later pieces hold.
  asked.argument_bytes += more.size();
  std::string& kept = call.function.arguments;
  if (asked.argument_bytes <= kToolArgumentsLimit) {
    kept += more;
    return;
  }
  // Past the limit only a head is kept, to show what the call was.
  if (kept.size() > kArgumentsHeadKept) kept = std::string(truncate_str(kept, kArgumentsHeadKept));
  // The cut above leaves at most 2048 bytes, so the difference can't wrap. With 500 bytes kept and
  // a piece of 1,400,000, at most 1,548 more are taken.
  kept += truncate_str(more, kArgumentsHeadKept - kept.size());
}

void StreamReader::send_block_text() {
  if (!block_text_) return;
  events_.delta(*block_text_);
  block_text_.reset();
}

std::optional<std::string> StreamReader::Asked::refusal() const {
  if (identity_cut) {
    return fmt::format("Invalid argument: a tool call's id or name is longer than {} bytes; the call was not run",
                       kToolIdentityLimit);
  }
  if (argument_bytes > kToolArgumentsLimit) {
    return fmt::format("Invalid argument: the arguments are {} bytes, over the limit of {} bytes for one call; the "
                       "call was not run",
                       argument_bytes, kToolArgumentsLimit);
  }
  return std::nullopt;
}

RoundAnswer StreamReader::finish() && {
  // The map runs by ascending index and both lists grow together, so entry i of each is the same
  // call. refusal() reads nothing of the call just moved.
  for (auto& [index, asked] : calls_) {
    answer_.tool_calls.push_back(std::move(asked.call));
    answer_.refusals.push_back(asked.refusal());
  }
  answer_.calls_left_out = calls_left_out_;
  return std::move(answer_);
}

}  // namespace quirel
