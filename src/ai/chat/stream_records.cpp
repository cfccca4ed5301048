/*
 * Fills an SseChunk straight from the JSON parser's events. key() looks up the rule for the open
 * object and announces a slot, slot() tells the value event that follows what it is reading, and
 * that event stores, skips or refuses the value. A stack of open frames gives the context, and one
 * shared key list serves the repeat check of the open objects.
 */
#include "ai/chat/stream_records.h"

#include <algorithm>
#include <limits>

#include "framework/json.h"

namespace quirel {
namespace {

// What the next value is read as.
enum class Slot { Chunk, Choices, Choice, Delta, FinishReason, Content, ToolCalls, ToolCall, Index, Text, Function, Skip };

// The objects and arrays open around the value being read.
enum class Frame { Chunk, Choice, Delta, ToolCall, Function, OtherObject, Choices, ToolCalls, OtherArray };

struct KeyRule {
  Frame frame;
  std::string_view key;
  Slot slot;
};

// The frame is part of the match, so "name" counts only inside a function and is skipped
// elsewhere. A container under an unlisted key opens as OtherObject or OtherArray, for which no
// rule exists, so what lies below it is skipped too.
constexpr KeyRule kKeys[] = {
    {Frame::Chunk, "choices", Slot::Choices},        {Frame::Choice, "delta", Slot::Delta},
    {Frame::Choice, "finish_reason", Slot::FinishReason}, {Frame::Delta, "content", Slot::Content},
    {Frame::Delta, "tool_calls", Slot::ToolCalls},   {Frame::ToolCall, "index", Slot::Index},
    {Frame::ToolCall, "id", Slot::Text},             {Frame::ToolCall, "type", Slot::Text},
    {Frame::ToolCall, "function", Slot::Function},   {Frame::Function, "name", Slot::Text},
    {Frame::Function, "arguments", Slot::Text},
};

// A SAX handler of the JSON reader that fills the chunk as the line is
// read; answering false stops the reading and makes the line unreadable.
class ChunkReader {
 public:
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  ChunkReader() {
    frames_.reserve(8);
    keys_.reserve(16);
  }

  SseChunk chunk;

  // Null stands for none everywhere but where a record must be.
  bool null() {
    // An accepted null stores nothing, so the field stays none; `[null]` as choices fails, as its
    // element must be a record.
    Slot target = slot();
    return target != Slot::Chunk && target != Slot::Choice && target != Slot::ToolCall;
  }
  bool boolean(bool) { return slot() == Slot::Skip; }
  // The parser sends negative whole numbers here, so an index of -1 makes the line unreadable.
  bool number_integer(Json::number_integer_t) { return slot() == Slot::Skip; }
  bool number_float(Json::number_float_t, const string_t&) { return slot() == Slot::Skip; }
  bool binary(binary_t&) { return false; }

  bool number_unsigned(Json::number_unsigned_t value) {
    Slot target = slot();
    if (target == Slot::Index) {
      // 4294967295 still fits; 4294967296 is refused, as the cast would wrap it to 0 and mix its
      // pieces into another call.
      if (value > std::numeric_limits<uint32_t>::max()) return false;
      call().index = static_cast<uint32_t>(value);
    } else if (target != Slot::Skip) {
      return false;
    }
    return true;
  }

  bool string(string_t& value) {
    switch (slot()) {
      case Slot::FinishReason:
        choice().finish_reason = std::move(value);
        break;
      case Slot::Content:
        delta().content = std::move(value);
        break;
      case Slot::Text:
        text_field() = std::move(value);
        break;
      case Slot::Skip:
        break;
      default:
        return false;
    }
    return true;
  }

  bool start_object(std::size_t) {
    Frame frame;
    switch (slot()) {
      case Slot::Chunk:
        frame = Frame::Chunk;
        break;
      case Slot::Choice:
        // The record is added before its frame opens, since choice() and the helpers built on it
        // take the last element.
        chunk.choices->emplace_back();
        frame = Frame::Choice;
        break;
      case Slot::Delta:
        choice().delta.emplace();
        frame = Frame::Delta;
        break;
      case Slot::ToolCall:
        delta().tool_calls->emplace_back();
        frame = Frame::ToolCall;
        break;
      case Slot::Function:
        call().function.emplace();
        frame = Frame::Function;
        break;
      case Slot::Skip:
        frame = Frame::OtherObject;
        break;
      default:
        return false;
    }
    open(frame);
    return true;
  }

  bool start_array(std::size_t) {
    Frame frame;
    switch (slot()) {
      case Slot::Choices:
        chunk.choices.emplace();
        frame = Frame::Choices;
        break;
      case Slot::ToolCalls:
        delta().tool_calls.emplace();
        frame = Frame::ToolCalls;
        break;
      case Slot::Skip:
        frame = Frame::OtherArray;
        break;
      default:
        return false;
    }
    open(frame);
    return true;
  }

  bool key(string_t& name) {
    // Only the keys since this object opened are compared, so "id" may appear in two calls but not
    // twice in one. Unknown keys are checked too.
    auto seen = keys_.begin() + static_cast<std::ptrdiff_t>(frames_.back().first_key);
    if (std::find(seen, keys_.end(), name) != keys_.end()) return false;
    Frame frame = frames_.back().frame;
    next_ = Slot::Skip;
    for (const auto& rule : kKeys) {
      if (rule.frame == frame && rule.key == name) {
        next_ = rule.slot;
        // Taken from the rule, whose text is constant; a view of `name` would not survive the move
        // below.
        text_key_ = rule.key;
      }
    }
    keys_.push_back(std::move(name));
    return true;
  }

  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  struct Open {
    Frame frame;
    size_t first_key;  // into keys_
  };

  // The slot of the value now arriving: an array's element, or what the
  // last key announced.
  Slot slot() const {
    if (frames_.empty()) return Slot::Chunk;
    switch (frames_.back().frame) {
      case Frame::Choices:
        return Slot::Choice;
      case Frame::ToolCalls:
        return Slot::ToolCall;
      case Frame::OtherArray:
        return Slot::Skip;
      default:
        // May still hold a slot from a nested object that has closed, which does no harm: key()
        // sets it anew before an object's next value.
        return next_;
    }
  }
  void open(Frame frame) { frames_.push_back(Open{frame, keys_.size()}); }
  bool close() {
    // In `{"choices":[{"delta":{"content":` the list holds three keys and the delta's frame starts
    // at 2; closing it leaves "choices" and "delta" for the checks of the outer objects.
    keys_.resize(frames_.back().first_key);
    frames_.pop_back();
    return true;
  }

  SseChoice& choice() { return chunk.choices->back(); }
  SseDelta& delta() { return *choice().delta; }
  SseDeltaToolCall& call() { return delta().tool_calls->back(); }
  std::optional<std::string>& text_field() {
    if (frames_.back().frame == Frame::Function) return text_key_ == "name" ? call().function->name : call().function->arguments;
    return text_key_ == "id" ? call().id : call().type;
  }

  std::vector<Open> frames_;
  std::vector<std::string> keys_;
  Slot next_ = Slot::Skip;
  std::string_view text_key_;
};

}  // namespace

std::optional<SseChunk> parse_sse_chunk(std::string_view text) {
  if (json_nesting_error(text)) return std::nullopt;
  ChunkReader reader;
  // On failure the partly filled chunk goes with the reader, so the caller gets a whole line's
  // records or nothing.
  if (!Json::sax_parse(text.begin(), text.end(), &reader)) return std::nullopt;
  return std::move(reader.chunk);
}

}  // namespace quirel
