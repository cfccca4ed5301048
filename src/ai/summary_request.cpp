/*
 * Makes one unstreamed chat-completions exchange and reduces the reply to its answer text.
 * request_summary builds the body and sends it, then hands the reply to completion_text, which
 * walks down to choices[0].message.content and gives up with nullopt at the first step of the
 * wrong shape.
 */
#include "ai/summary_request.h"

#include "ai/service_request.h"

namespace quirel {

std::optional<std::string> completion_text(const std::string& body) {
  auto reply = parse_json(body);
  if (!reply || !reply->is_object()) return std::nullopt;
  auto choices = reply->find("choices");
  if (choices == reply->end() || !choices->is_array() || choices->empty()) return std::nullopt;
  // front() needs a non-empty array, which the test above has made sure of.
  const Json& first = choices->front();
  if (!first.is_object()) return std::nullopt;
  auto message = first.find("message");
  if (message == first.end() || !message->is_object()) return std::nullopt;
  auto content = message->find("content");
  if (content == message->end() || !content->is_string()) return std::nullopt;
  auto text = content->get<std::string>();
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> request_summary(const AiConfig& config, const std::vector<ChatMessage>& messages,
                                           uint32_t max_tokens, std::optional<std::chrono::milliseconds> limit) {
  OrderedJson body{{"model", config.model},
                   {"messages", to_json(messages)},
                   {"temperature", kSummaryTemperature},
                   {"max_tokens", max_tokens}};
  HttpRequest request = chat_completions_request(config, dump_compact(body));
  request.timeout = limit;

  auto response = HttpClient().send(request);
  // Read from left to right: the response must exist before its members are asked, and a good
  // status alone is not enough when body_error is set.
  if (!response || !response->success() || response->body_error) return std::nullopt;
  return completion_text(response->body);
}

}  // namespace quirel
