/*
 * Builds chat-completions requests in two steps: an endpoint is made from the configuration or a
 * gateway base, then one function joins it with a finished JSON body. The configuration overload
 * takes the same path, so the headers are set in one place.
 */
#include "ai/service_request.h"

namespace quirel {

namespace {

std::string without_trailing_slashes(std::string_view address) {
  // The index of the last character to keep, hence the + 1: "ab//" gives 1 and a length of 2. An
  // empty or all-slash address gives an empty string.
  auto end = address.find_last_not_of('/');
  return std::string(address.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

}  // namespace

std::string chat_completions_url(std::string_view api_url) { return without_trailing_slashes(api_url) + "/chat/completions"; }

ChatEndpoint configured_endpoint(const AiConfig& config) { return {chat_completions_url(config.api_url), config.api_key}; }

ChatEndpoint gateway_endpoint(std::string_view api_base, std::string token) {
  return {without_trailing_slashes(api_base) + "/api/team/v1/chat/completions", std::move(token)};
}

HttpRequest chat_completions_request(const ChatEndpoint& endpoint, std::string body) {
  HttpRequest request;
  request.method = "POST";
  request.url = endpoint.url;
  request.headers = {{"Authorization", "Bearer " + endpoint.key}, {"Content-Type", "application/json"}};
  request.body = std::move(body);
  return request;
}

HttpRequest chat_completions_request(const AiConfig& config, std::string body) {
  return chat_completions_request(configured_endpoint(config), std::move(body));
}

}  // namespace quirel
