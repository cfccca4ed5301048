/*
 * Sends JSON requests to one gateway and follows redirects itself, hop by hop. post and get build
 * the request and hand it to send, which checks the transport before each hop and compares every
 * redirect target with the origin of the first address. The URL helpers serve that comparison:
 * they reduce an address to scheme, host and port in one spelling, so that equal origins are equal
 * strings.
 */
#include "enterprise/gateway_client.h"

#include <algorithm>
#include <cctype>

#include "framework/loopback.h"

namespace quirel {

namespace {

constexpr int kRedirectLimit = 10;

std::string lower(std::string_view text) {
  std::string out(text);
  // The parameter is unsigned because std::tolower is undefined for negative values, which a plain
  // char from 0x80 on may have.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, brackets of an IPv6 address kept
  std::string port;    // empty: the scheme's default
};

std::optional<UrlParts> split_url(std::string_view url) {
  auto colon = url.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  UrlParts parts{lower(url.substr(0, colon)), {}, {}};
  auto rest = url.substr(colon + 3);
  auto authority = rest.substr(0, rest.find_first_of("/?#"));
  // The host starts after the last "@", so a host name written as user info is not taken for the
  // real one.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  auto port_colon = authority.rfind(':');
  // A colon with a "]" after it belongs to an IPv6 address: "[::1]" has no port, while
  // "[::1]:8080" has 8080.
  if (port_colon != std::string_view::npos && authority.find(']', port_colon) == std::string_view::npos) {
    parts.port = std::string(authority.substr(port_colon + 1));
    authority = authority.substr(0, port_colon);
  }
  parts.host = lower(authority);
  if ((parts.scheme == "https" && parts.port == "443") || (parts.scheme == "http" && parts.port == "80")) {
    parts.port.clear();
  }
  return parts;
}

bool is_redirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

}  // namespace

Status check_gateway_transport(std::string_view url) {
  auto parts = split_url(url);
  if (parts && parts->scheme == "https") return ok();
  if (parts && parts->scheme == "http" && is_loopback_host(parts->host)) return ok();
  if (parts && parts->scheme == "http") {
    return fail("refusing plain http:// to " + parts->host + ": the gateway must use https://");
  }
  return fail("the gateway address is not an https:// address: " + std::string(url));
}

std::string origin_of(std::string_view url) {
  auto parts = split_url(url);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https")) return {};
  return parts->scheme + "://" + parts->host + (parts->port.empty() ? "" : ":" + parts->port);
}

std::string resolve_location(std::string_view from, std::string_view location) {
  if (location.find("://") != std::string_view::npos) return std::string(location);
  auto parts = split_url(from);
  if (!parts) return std::string(location);
  if (location.starts_with("//")) return parts->scheme + ":" + std::string(location);
  std::string origin = origin_of(from);
  if (location.starts_with('/')) return origin + std::string(location);
  // A relative path replaces the last segment of the request's path.
  auto path_start = from.find('/', from.find("://") + 3);
  std::string path = path_start == std::string_view::npos ? "/" : std::string(from.substr(path_start));
  // The query goes first, since a slash inside it would otherwise be taken for the end of the last
  // folder.
  path = path.substr(0, path.find_first_of("?#"));
  return origin + path.substr(0, path.rfind('/') + 1) + std::string(location);
}

GatewayClient::GatewayClient(std::string api_base, std::chrono::milliseconds timeout)
    : api_base_(std::move(api_base)), timeout_(timeout) {}

Result<HttpResponse> GatewayClient::post(std::string_view path, const OrderedJson& body, std::string_view token) const {
  HttpRequest request;
  request.method = "POST";
  request.url = api_base_ + std::string(path);
  request.headers = {{"Content-Type", "application/json"}};
  if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + std::string(token));
  request.body = dump_compact(body);
  return send(std::move(request));
}

Result<HttpResponse> GatewayClient::get(std::string_view path, std::string_view token) const {
  HttpRequest request;
  request.url = api_base_ + std::string(path);
  if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + std::string(token));
  return send(std::move(request));
}

// Redirects are followed here rather than by the client, so that each hop's
// origin is checked before anything is sent to it.
Result<HttpResponse> GatewayClient::send(HttpRequest request) const {
  request.timeout = timeout_;
  request.max_redirects = 0;
  // Taken once from the first address and kept for all hops, so a chain of redirects cannot drift
  // away step by step.
  const std::string origin = origin_of(request.url);
  for (int hop = 0;; ++hop) {
    if (auto allowed = check_gateway_transport(request.url); !allowed) return std::move(allowed).take_error();
    auto response = client_.send(request);
    // Hops 0 to 10 allow eleven requests, that is ten followed redirects. The answer to the last
    // one is returned as it is, even if it redirects again.
    if (!response || !is_redirect(response->status) || hop == kRedirectLimit) return response;
    auto location = response->header("Location");
    if (!location) return response;
    std::string next = resolve_location(request.url, *location);
    // Another host, port or scheme ends the chain, and the caller receives the redirect answer
    // itself rather than an error.
    if (origin_of(next) != origin) return response;
    // As browsers do: 303, and 301/302 after a POST, continue as a GET.
    if (response->status == 303 || ((response->status == 301 || response->status == 302) && request.method == "POST")) {
      request.method = "GET";
      request.body.clear();
      std::erase_if(request.headers, [](const auto& header) { return lower(header.first) == "content-type"; });
    }
    request.url = std::move(next);
  }
}

}  // namespace quirel
