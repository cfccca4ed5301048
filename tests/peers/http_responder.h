// A scripted HTTP/1.1 server on 127.0.0.1 for tests: each request takes the
// next scripted reply, written piece by piece with chosen pauses, or one of
// the faults a real service shows (no answer, a reset, a stalled or
// truncated body). Every request is recorded as it arrived.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "framework/http_client.h"

namespace quirel::peers {

// libcurl keeps a request's time limit in whole milliseconds and may end a
// transfer up to one of them before it: a wait measured around a request
// that ran into its limit is at least the limit less this.
inline constexpr std::chrono::milliseconds kClientTimerSlack{1};

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query, as sent
  HttpHeaders headers;
  std::string body;  // raw bytes

  std::optional<std::string> header(std::string_view name) const;
};

enum class Fault {
  None,
  NoAnswer,             // reads the request, never answers
  ResetAtOnce,          // reads the request, resets the connection
  StallAfterChunks,     // sends the pieces of a longer body, then goes silent
  ResetAfterChunks,     // sends the pieces of a longer body, then resets
  TruncateAfterChunks,  // sends the pieces of a longer body, then closes
};

struct ScriptedReply {
  int status = 200;
  std::string reason;  // empty: the standard phrase
  HttpHeaders headers;
  std::vector<std::string> chunks;     // body pieces, each written on its own
  std::chrono::milliseconds pause{0};  // before each piece
  // Transfer-Encoding: chunked (one HTTP chunk per piece) instead of
  // Content-Length.
  bool chunked_encoding = false;
  Fault fault = Fault::None;
};

class HttpResponder {
 public:
  // Listens on a port the system chooses.
  HttpResponder();
  // Releases silent connections and waits for every connection thread.
  ~HttpResponder();
  HttpResponder(const HttpResponder&) = delete;
  HttpResponder& operator=(const HttpResponder&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}{path}"
  std::string url(std::string_view path = "") const;

  // Queued; requests take replies in order. A request finding the queue
  // empty is answered 500 "no scripted reply".
  void script(ScriptedReply reply);
  // A stand-in with state of its own answers here; a request it leaves
  // (nothing returned) takes the next scripted reply.
  using Router = std::function<std::optional<ScriptedReply>(const RecordedRequest& request)>;
  void route(Router router);
  std::vector<RecordedRequest> requests() const;
  // For requests made by background work: true once `count` have arrived.
  bool wait_for_requests(size_t count, std::chrono::milliseconds limit) const;

 private:
  void accept_loop();
  void serve(int connection);
  bool answer(int connection, const ScriptedReply& reply);
  bool pause(std::chrono::milliseconds duration);
  void hold_until_stopped();
  void reset(int connection);

  int listener_ = -1;
  uint16_t port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::deque<ScriptedReply> replies_;
  Router router_;
  std::vector<RecordedRequest> requests_;
  std::vector<int> connections_;  // -1 once reset
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// A port on 127.0.0.1 that refuses connections (bound once, then released).
uint16_t refused_port();

}  // namespace quirel::peers
