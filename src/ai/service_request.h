// A request to a chat-completions service (the configured one or an
// organisation's gateway): POST to its address, the key as a bearer token and
// a JSON body.
#pragma once

#include <string>
#include <string_view>

#include "ai/config.h"
#include "framework/http_client.h"

namespace quirel {

// "{api_url without trailing /}/chat/completions"
std::string chat_completions_url(std::string_view api_url);

// Where a turn's requests go and the bearer key they carry.
struct ChatEndpoint {
  std::string url;
  std::string key;
};

// The configured service.
ChatEndpoint configured_endpoint(const AiConfig& config);
// An organisation's gateway: "{api_base without trailing /}/api/team/v1/chat/completions".
ChatEndpoint gateway_endpoint(std::string_view api_base, std::string token);

HttpRequest chat_completions_request(const ChatEndpoint& endpoint, std::string body);
HttpRequest chat_completions_request(const AiConfig& config, std::string body);

}  // namespace quirel
