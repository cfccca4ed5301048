/*
 * Carries JSON-RPC messages to a server as lines over a child's standard streams or as HTTP POSTs,
 * and reduces both kinds of reply to a result or an error text through `outcome`. The stdio side
 * reads on until the reply with its own request id arrives, answering or skipping what comes
 * before. Its dead_ flag is set by failed reads and writes or an ended process and is not cleared
 * again, so is_alive stays false from then on.
 */
#include "mcp/transport.h"

#include "framework/text.h"
#include "framework/utf8.h"
#include "mcp/wire.h"

namespace quirel::mcp {

namespace {

constexpr std::string_view kTimedOut = "MCP request timed out (30s)";

// An error wins over a result, and a reply with neither counts as null, not as a failure.
Result<Json> outcome(JsonRpcResponse response) {
  if (response.error) return fail(response.error->text());
  return response.result.value_or(Json(nullptr));
}

}  // namespace

Result<std::unique_ptr<StdioTransport>> StdioTransport::start(const std::string& command,
                                                              const std::vector<std::string>& args,
                                                              const std::map<std::string, std::string>& env) {
  ProcessSpec spec{command, args};
  for (const auto& [name, value] : env) spec.set_env.emplace_back(name, value);
  auto child = ChildProcess::start(spec);
  if (!child) return fail("Failed to spawn MCP server: " + child.cause().os_text());
  // The constructor is private, which std::make_unique cannot call, hence the plain new.
  return std::unique_ptr<StdioTransport>(new StdioTransport(std::move(child).value()));
}

StdioTransport::StdioTransport(std::unique_ptr<ChildProcess> child) : child_(std::move(child)) {}

Status StdioTransport::write_line(const std::string& text) {
  auto written = child_->write(text + "\n");
  if (!written) {
    dead_ = true;
    return fail("Write error: " + written.error());
  }
  return ok();
}

Result<Json> StdioTransport::send_request(std::string_view method, std::optional<Json> params,
                                          std::chrono::milliseconds limit) {
  uint64_t id = next_id_.fetch_add(1);
  if (auto written = write_line(write_request(method, params, id)); !written) return std::move(written).take_error();

  // Fixed once, so that skipped lines do not extend the wait: with a limit of 30 s, a notification
  // after 20 s leaves 10 s for the reply.
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto read = child_->read_line(deadline);
    switch (read.kind) {
      case ChildProcess::LineRead::Kind::timed_out:
        // dead_ stays false, as a slow server may still answer: if request 7 times out, its late
        // reply is read during request 8 and passed over by its id.
        return fail(std::string(kTimedOut));
      case ChildProcess::LineRead::Kind::failed:
        dead_ = true;
        return fail("Read error: " + read.text);
      case ChildProcess::LineRead::Kind::end_of_output:
        dead_ = true;
        return fail("MCP server closed connection");
      case ChildProcess::LineRead::Kind::line:
        break;
    }
    if (!is_valid_utf8(read.text)) {
      dead_ = true;
      return fail("Read error: stream did not contain valid UTF-8");
    }
    auto line = trim(read.text);
    auto message = parse_message(line);
    if (message && names_method(*message)) {
      // The server's own notification or request: answer a request, then
      // keep waiting for the reply within the same deadline.
      auto id_field = message->find("id");
      if (id_field != message->end() && !id_field->is_null()) {
        if (auto written = write_line(write_method_not_found(*id_field)); !written) {
          return std::move(written).take_error();
        }
      }
      continue;
    }
    auto response = message ? read_json_as<JsonRpcResponse>(*message) : Result<JsonRpcResponse>(std::move(message).take_error());
    // A line that is no valid response fails this request but leaves dead_ alone, unlike a broken
    // stream.
    if (!response) return fail("Parse response error: " + response.error() + " (raw: " + std::string(line) + ")");
    // A reply to an earlier request that was given up.
    if (response->id != id) continue;
    return outcome(std::move(response).value());
  }
}

Status StdioTransport::send_notification(std::string_view method, std::chrono::milliseconds) {
  return write_line(write_notification(method));
}

bool StdioTransport::is_alive() {
  if (dead_) return false;
  auto ended = child_->try_wait();
  // The process counts as ended when the wait itself fails or yields a value; an empty optional
  // means it still runs.
  if (!ended || ended->has_value()) dead_ = true;
  return !dead_;
}

void StdioTransport::disconnect() {
  child_->kill();
  (void)child_->wait();
}

// A base of "base/api//" makes requests go to "base/api/message"; the test for empty ends the loop
// on an address of slashes alone.
HttpTransport::HttpTransport(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  base_url_ = std::string(url);
}

HttpRequest HttpTransport::post(std::string body, std::chrono::milliseconds limit) const {
  HttpRequest request;
  request.method = "POST";
  request.url = base_url_ + "/message";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = std::move(body);
  request.timeout = limit;
  return request;
}

Result<Json> HttpTransport::send_request(std::string_view method, std::optional<Json> params,
                                         std::chrono::milliseconds limit) {
  uint64_t id = next_id_.fetch_add(1);
  auto sent = client_.send(post(write_request(method, params, id), limit));
  if (!sent) return fail("HTTP request failed: " + sent.error());
  // The status is tested before the body, so that an error page is reported by its status and not
  // as a parse failure.
  if (!sent->success()) return fail("HTTP error: " + status_with_reason(sent->status));
  if (sent->body_error) return fail("Parse response error: " + *sent->body_error);
  auto response = read_response(sent->body);
  if (!response) return fail("Parse response error: " + response.error());
  return outcome(std::move(response).value());
}

Status HttpTransport::send_notification(std::string_view method, std::chrono::milliseconds limit) {
  auto sent = client_.send(post(write_notification(method), limit));
  if (!sent) return fail("HTTP notification failed: " + sent.error());
  return ok();
}

}  // namespace quirel::mcp
