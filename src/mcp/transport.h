// The two ways of reaching an MCP server: a child process spoken to line by
// line over its standard streams, or an HTTP endpoint that takes every
// message as a POST to "{base}/message". A transport carries one exchange at
// a time (its caller serialises), so replies are matched by waiting.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/http_client.h"
#include "framework/json.h"
#include "framework/process.h"
#include "framework/result.h"

namespace quirel::mcp {

// How long each request of the greeting (initialize, tools/list) and each
// later call waits for its reply. Tests shorten them apart, so that a short
// call limit never races a server's start; the text of a failure stays
// "MCP request timed out (30s)".
struct McpLimits {
  std::chrono::milliseconds greeting = std::chrono::seconds(30);
  std::chrono::milliseconds reply = std::chrono::seconds(30);
};

class McpTransport {
 public:
  virtual ~McpTransport() = default;
  // The response's result (null when it has none) or an English error text;
  // each exchange waits at most `limit`.
  virtual Result<Json> send_request(std::string_view method, std::optional<Json> params,
                                    std::chrono::milliseconds limit) = 0;
  virtual Status send_notification(std::string_view method, std::chrono::milliseconds limit) = 0;
  // An HTTP endpoint has no liveness test and always counts as alive.
  virtual bool is_alive() = 0;
  // Stops a child process and waits for it; nothing for HTTP.
  virtual void disconnect() = 0;
};

class StdioTransport final : public McpTransport {
 public:
  // The command is started directly (no shell), searched on PATH, in the
  // host's folder, with the host's environment plus `env`; its standard
  // error goes to the null device.
  static Result<std::unique_ptr<StdioTransport>> start(const std::string& command,
                                                       const std::vector<std::string>& args,
                                                       const std::map<std::string, std::string>& env);

  Result<Json> send_request(std::string_view method, std::optional<Json> params,
                            std::chrono::milliseconds limit) override;
  Status send_notification(std::string_view method, std::chrono::milliseconds limit) override;
  bool is_alive() override;
  void disconnect() override;
  pid_t pid() const { return child_->pid(); }

  // Dropping the transport kills the child without waiting; it is reaped in
  // the background.

 private:
  explicit StdioTransport(std::unique_ptr<ChildProcess> child);
  Status write_line(const std::string& text);

  std::unique_ptr<ChildProcess> child_;
  std::atomic<uint64_t> next_id_{1};
  bool dead_ = false;
};

class HttpTransport final : public McpTransport {
 public:
  // Trailing "/" of the base address are dropped.
  explicit HttpTransport(std::string_view url);

  Result<Json> send_request(std::string_view method, std::optional<Json> params,
                            std::chrono::milliseconds limit) override;
  Status send_notification(std::string_view method, std::chrono::milliseconds limit) override;
  bool is_alive() override { return true; }
  void disconnect() override {}

 private:
  HttpRequest post(std::string body, std::chrono::milliseconds limit) const;

  std::string base_url_;
  HttpClient client_;
  std::atomic<uint64_t> next_id_{1};
};

}  // namespace quirel::mcp
