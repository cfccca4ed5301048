// A request to the configured chat-completions service: POST to the address
// with its trailing "/" removed and "/chat/completions" appended, the key as
// a bearer token and a JSON body.
#pragma once

#include <string>
#include <string_view>

#include "ai/config.h"
#include "framework/http_client.h"

namespace quirel {

// "{api_url without trailing /}/chat/completions"
std::string chat_completions_url(std::string_view api_url);

HttpRequest chat_completions_request(const AiConfig& config, std::string body);

}  // namespace quirel
