/*
 * Runs a small HTTP server on plain sockets, with one thread accepting and one more for each
 * connection. A connection thread reads a request, asks the router, falls back to the reply queue,
 * records the request and then writes the reply or acts out its fault. One mutex guards the shared
 * lists and the stop flag; one condition variable announces both new requests and shutdown.
 * Descriptors stay open until the destructor has joined the threads, except those closed early by
 * a reset.
 */
#include "peers/http_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "framework/text.h"

namespace quirel::peers {

namespace {

sockaddr_in loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

uint16_t bound_port(int socket) {
  sockaddr_in address{};
  // getsockname reads this as the buffer's size, so it must be set before the call.
  socklen_t length = sizeof address;
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

bool send_all(int connection, std::string_view data) {
  while (!data.empty()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // peer into an error return; otherwise SIGPIPE could end the whole test process.
    ssize_t sent = ::send(connection, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    // Header names ignore case. The sizes are compared first because strncasecmp alone would
    // accept a longer key that merely starts with the name. The first match wins.
    if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
  }
  return std::nullopt;
}

// Reads one request from the connection, keeping bytes of the next one in
// `pending`. Nothing when the peer closed or sent something unreadable.
std::optional<RecordedRequest> read_request(int connection, std::string& pending) {
  char buffer[16384];
  auto fill = [&]() {
    ssize_t received = ::recv(connection, buffer, sizeof buffer, 0);
    // Zero means the peer closed its side, a negative value an error; both end the connection's
    // loop.
    if (received <= 0) return false;
    pending.append(buffer, static_cast<size_t>(received));
    return true;
  };
  size_t head_end;
  while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) return std::nullopt;
  }
  // A view into pending, valid only until pending grows. Everything needed from the head is copied
  // into request before the body loop calls fill() again.
  std::string_view head(pending.data(), head_end);
  RecordedRequest request;
  size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  size_t first_space = request_line.find(' ');
  // Searching from the end keeps a target containing spaces whole. With a single space both
  // positions are equal and the line is rejected.
  size_t second_space = request_line.rfind(' ');
  if (first_space == std::string_view::npos || second_space <= first_space) return std::nullopt;
  request.method = std::string(request_line.substr(0, first_space));
  request.target = std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
  while (line_end != std::string_view::npos) {
    size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    // The head stops before the blank line, so its last header has no line break after it and runs
    // to the end.
    std::string_view line = head.substr(start, line_end == std::string_view::npos ? head.npos : line_end - start);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(std::string(line.substr(0, colon)), trim(line.substr(colon + 1), " \t"));
  }
  size_t body_length = 0;
  // The body is measured by Content-Length alone; without that header it is taken as empty.
  if (auto length = find_header(request.headers, "Content-Length")) body_length = std::stoul(*length);
  // Skips the four bytes of the blank line. With head_end 40 and a 5-byte body, the body starts at
  // 44 and pending must reach 49 bytes.
  size_t body_start = head_end + 4;
  while (pending.size() < body_start + body_length) {
    if (!fill()) return std::nullopt;
  }
  request.body = pending.substr(body_start, body_length);
  // Removes just this request; bytes already received of the next one stay for the following call.
  pending.erase(0, body_start + body_length);
  return request;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  return find_header(headers, name);
}

HttpResponder::HttpResponder() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int reuse = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  // Port 0 lets the system pick a free port, so servers running at the same time do not collide.
  auto address = loopback(0);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0) {
    throw std::runtime_error("the test server cannot listen on 127.0.0.1");
  }
  // Read before the acceptor starts, and not changed later, so port() and url() need no lock. The
  // socket already listens, so clients can connect as soon as the constructor returns.
  port_ = bound_port(listener_);
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpResponder::~HttpResponder() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that a thread between testing the flag and going to sleep cannot miss
    // the notification.
    stopping_ = true;
    for (int connection : connections_) {
      // Wakes a thread blocked in recv or send. The descriptor is not closed yet, because its
      // thread may still use the number.
      if (connection >= 0) ::shutdown(connection, SHUT_RDWR);
    }
  }
  changed_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);
  // Shutting down the listener makes the blocked accept4 return. The acceptor is joined first
  // because it alone adds to threads_, which the next loop walks. The mutex is free by now, since
  // the threads need it to finish.
  acceptor_.join();
  for (auto& thread : threads_) thread.join();
  for (int connection : connections_) {
    if (connection >= 0) ::close(connection);
  }
  ::close(listener_);
}

std::string HttpResponder::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void HttpResponder::script(ScriptedReply reply) {
  std::lock_guard lock(mutex_);
  replies_.push_back(std::move(reply));
}

void HttpResponder::route(Router router) {
  std::lock_guard lock(mutex_);
  router_ = std::move(router);
}

std::vector<RecordedRequest> HttpResponder::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool HttpResponder::wait_for_requests(size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // Gives false if the limit passes first. The count covers all requests since the start, not just
  // those arriving after the call.
  return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

void HttpResponder::accept_loop() {
  for (;;) {
    int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    // Registering the connection and testing stopping_ happen under one lock. A connection is
    // therefore either listed in time for the destructor to shut it down, or closed here.
    std::lock_guard lock(mutex_);
    if (connection < 0 || stopping_) {
      if (connection >= 0) ::close(connection);
      return;
    }
    connections_.push_back(connection);
    threads_.emplace_back([this, connection] { serve(connection); });
  }
}

void HttpResponder::serve(int connection) {
  std::string pending;
  for (;;) {
    // pending outlives the loop pass, so requests sent back to back on one connection are not
    // lost.
    auto request = read_request(connection, pending);
    if (!request) return;
    Router router;
    {
      std::lock_guard lock(mutex_);
      // Copied so that the router runs without the responder's mutex: it may take its own lock or
      // call requests(), which would otherwise deadlock.
      router = router_;
    }
    std::optional<ScriptedReply> routed = router ? router(*request) : std::nullopt;
    ScriptedReply reply;
    {
      std::lock_guard lock(mutex_);
      // Recorded after the router has run, so a router that calls requests() does not yet see the
      // current one.
      requests_.push_back(std::move(*request));
      if (routed) {
        reply = std::move(*routed);
      } else if (replies_.empty()) {
        reply.status = 500;
        reply.chunks = {"no scripted reply"};
      } else {
        reply = std::move(replies_.front());
        replies_.pop_front();
      }
    }
    // Sent before answering, so wait_for_requests also returns for a request whose reply stalls or
    // never comes.
    changed_.notify_all();
    if (!answer(connection, reply)) return;
  }
}

bool HttpResponder::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // True when the full time has passed, false when the server is stopping. New requests signal
  // changed_ too; the predicate keeps them from cutting the pause short.
  return !changed_.wait_for(lock, duration, [&] { return stopping_; });
}

// Closing with a zero linger time sends RST instead of FIN.
void HttpResponder::reset(int connection) {
  linger abort_on_close{1, 0};
  ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  // Replacing the entry and closing happen under one lock. Otherwise the destructor could shut
  // down or close a number the system has already given to another socket.
  std::lock_guard lock(mutex_);
  std::replace(connections_.begin(), connections_.end(), connection, -1);
  ::close(connection);
}

void HttpResponder::hold_until_stopped() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stopping_; });
}

// Answers whether the connection can take another request.
bool HttpResponder::answer(int connection, const ScriptedReply& reply) {
  // These two faults act before a single byte of the reply is written; the others follow the head
  // and the chunks.
  switch (reply.fault) {
    case Fault::NoAnswer:
      hold_until_stopped();
      return false;
    case Fault::ResetAtOnce:
      reset(connection);
      return false;
    default:
      break;
  }
  bool unfinished = reply.fault != Fault::None;
  size_t length = 0;
  // Chunks of 3 and 4 bytes declare a length of 7, or 8 when a fault follows them, so the client
  // is left waiting for a byte that never comes.
  for (const auto& chunk : reply.chunks) length += chunk.size();

  std::string reason = reply.reason;
  if (reason.empty()) {
    std::string standard = status_with_reason(reply.status);
    // Keeps what follows the first space: "404 Not Found" gives "Not Found".
    auto space = standard.find(' ');
    reason = space == std::string::npos ? "Unknown" : standard.substr(space + 1);
  }
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  if (reply.chunked_encoding) {
    head += "Transfer-Encoding: chunked\r\n";
  } else {
    // A body left unfinished declares more than it sends.
    head += "Content-Length: " + std::to_string(length + (unfinished ? 1 : 0)) + "\r\n";
  }
  head += "\r\n";
  if (!send_all(connection, head)) return false;

  for (const auto& chunk : reply.chunks) {
    // With chunked encoding an empty piece would be written as size 0, which marks the end of the
    // body.
    if (chunk.empty()) continue;
    if (reply.pause.count() > 0 && !pause(reply.pause)) return false;
    std::string piece = chunk;
    if (reply.chunked_encoding) {
      char size[32];
      // Chunk sizes are hexadecimal: 26 bytes are sent as "1a", a line break, the bytes and
      // another line break.
      std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
      piece = size + chunk + "\r\n";
    }
    if (!send_all(connection, piece)) return false;
  }
  switch (reply.fault) {
    case Fault::StallAfterChunks:
      hold_until_stopped();
      return false;
    case Fault::ResetAfterChunks:
      reset(connection);
      return false;
    case Fault::TruncateAfterChunks:
      ::shutdown(connection, SHUT_RDWR);
      return false;
    default:
      break;
  }
  // The zero-size chunk completes the body. The faults above return before it, so their chunked
  // bodies stay visibly incomplete.
  if (reply.chunked_encoding && !send_all(connection, "0\r\n\r\n")) return false;
  return true;
}

uint16_t refused_port() {
  int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto address = loopback(0);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // The number has to be read while the socket is open. It never listens, and once it is closed
  // nothing here accepts on that port.
  uint16_t port = bound_port(probe);
  ::close(probe);
  return port;
}

}  // namespace quirel::peers
