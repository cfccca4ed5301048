#include "ai/service_request.h"

namespace quirel {

std::string chat_completions_url(std::string_view api_url) {
  auto end = api_url.find_last_not_of('/');
  return std::string(api_url.substr(0, end == std::string_view::npos ? 0 : end + 1)) + "/chat/completions";
}

HttpRequest chat_completions_request(const AiConfig& config, std::string body) {
  HttpRequest request;
  request.method = "POST";
  request.url = chat_completions_url(config.api_url);
  request.headers = {{"Authorization", "Bearer " + config.api_key}, {"Content-Type", "application/json"}};
  request.body = std::move(body);
  return request;
}

}  // namespace quirel
