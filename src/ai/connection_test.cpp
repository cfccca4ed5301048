/*
 * Sends a one-word chat request with the given settings and turns the outcome into a line for the
 * user. The request is built by the chat_completions_request helper, and both error texts pass
 * through redact with the API key, since a service or transport message could repeat it.
 */
#include "ai/connection_test.h"

#include "ai/service_request.h"
#include "framework/text.h"

namespace quirel {

Result<std::string> ai_test_connection(const AiConfig& config, std::chrono::milliseconds limit) {
  Json body{{"max_tokens", 16}, {"messages", Json::array({Json{{"content", "Hi"}, {"role", "user"}}})},
            {"model", config.model}};
  HttpRequest request = chat_completions_request(config, dump_compact(body));
  request.timeout = limit;
  // A success is decided by the status alone; its body is not waited for.
  request.on_chunk = [](std::string_view) { return false; };

  auto response = HttpClient().send(request);
  if (!response) return fail(redact("Connection failed: " + response.error(), config.api_key));
  if (response->success()) return "Connection successful (" + config.model + ")";
  // A body that broke off is left out, so the message then ends after the status.
  std::string text = response->body_error ? std::string() : response->body;
  return fail(redact("Request failed (" + status_with_reason(response->status) + "): " + text, config.api_key));
}

}  // namespace quirel
