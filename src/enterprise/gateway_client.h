// The requests of one run against an organisation's gateway: a fresh client
// (its own cookies), 15 s per request from sending to the last body byte,
// TLS verification on, plain http only to a gateway on this machine, and
// redirects followed only within the gateway's own origin, so that a
// password or token never travels to another host.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "framework/http_client.h"
#include "framework/json.h"
#include "framework/result.h"

namespace quirel {

inline constexpr std::chrono::seconds kGatewayTimeout{15};

class GatewayClient {
 public:
  // `api_base`: scheme, host and optional path, without a trailing "/".
  explicit GatewayClient(std::string api_base, std::chrono::milliseconds timeout = kGatewayTimeout);

  // A compact JSON body with "Content-Type: application/json"; a non-empty
  // `token` goes as a bearer token. Errors: the client's description of a
  // request that was not answered with a status.
  Result<HttpResponse> post(std::string_view path, const OrderedJson& body, std::string_view token = {}) const;
  Result<HttpResponse> get(std::string_view path, std::string_view token = {}) const;

 private:
  Result<HttpResponse> send(HttpRequest request) const;

  std::string api_base_;
  std::chrono::milliseconds timeout_;
  HttpClient client_;
};

// Refuses an address the gateway's secrets must not be sent to in the
// clear: anything but https://, or http:// to this machine (a loopback host).
Status check_gateway_transport(std::string_view url);

// The gateway's origin ("https://host:port", scheme and host lower-cased,
// the default port left out) or nothing for an address of another scheme.
std::string origin_of(std::string_view url);

// Where a Location header points, resolved against the request's address.
std::string resolve_location(std::string_view from, std::string_view location);

}  // namespace quirel
