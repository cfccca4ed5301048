// The one HTTP client of the host, on libcurl: system CA store, proxies from
// the environment (loopback addresses are never proxied), per-request
// time-outs, a redirect limit, custom headers, a cookie store shared by every
// copy of a client, streamed bodies, a body size limit, cooperative
// cancellation, and connections pinned to addresses the caller has vetted.
//
// Errors are English texts: libcurl's description of what failed
// ("Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to
// server", "Operation timed out after 15000 milliseconds with 0 bytes
// received") or "Request cancelled". They never contain header values, so a
// key sent in a header cannot leak through them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/result.h"

namespace quirel {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Receives each piece of a 2xx body as it arrives; answering false stops the
// transfer, which then ends normally with what was received.
using HttpChunkSink = std::function<bool(std::string_view piece)>;

struct HttpResponse;
// Whether the text holds a control character other than tab (a line break
// among them): such a text can never be a header value. `send` refuses a
// request with one in any header.
bool has_control_character(std::string_view text);
// A numeric address (as inet_ntop writes it) and a port.
struct HttpEndpoint {
  std::string address;
  uint16_t port = 0;
};
// Where a connection to a pinned endpoint really goes.
using HttpConnector = std::function<HttpEndpoint(const HttpEndpoint& pinned)>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::string body;
  // Limit of the whole exchange, reading the body included; none waits forever.
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::chrono::milliseconds> connect_timeout;
  // The transfer fails once it has moved fewer than `bytes_per_second` for
  // `duration` on end (judged at each look at the cancel flag): a server
  // that stalls mid-body cannot hold it forever. The error reads as
  // libcurl's, "Operation too slow. Less than 1 bytes/sec transferred the
  // last 60 seconds".
  struct LowSpeedLimit {
    long bytes_per_second;
    std::chrono::seconds duration;
  };
  std::optional<LowSpeedLimit> low_speed;
  // Redirects followed before giving up; 0 answers the 3xx response itself.
  int max_redirects = 10;
  // Checked while the transfer runs (at least every 50 ms, also while the
  // server is silent); once true the request ends with "Request cancelled".
  std::shared_ptr<const std::atomic<bool>> cancel;
  // Set: a 2xx body goes here instead of into the response. Bodies of other
  // statuses are always collected whole, for their error texts.
  HttpChunkSink on_chunk;
  // With on_chunk: called once with the 2xx response (status and headers,
  // no body) before its first body piece reaches on_chunk.
  std::function<void(const HttpResponse& response)> on_stream_headers;
  // Not empty: the URL's host is reached only at these numeric addresses,
  // without a name lookup and never through a proxy; a connection to any
  // other address is refused.
  std::vector<std::string> pinned_addresses;
  // With pinned addresses: redirects each connection after its pinned
  // address has been checked; unset, it goes to that address. Tests use it
  // to reach a stand-in on loopback.
  HttpConnector connector;
  // Set: a body is read no further than this many bytes plus one, and a
  // Content-Length above it ends the transfer before the body.
  std::optional<size_t> body_limit;
};

struct HttpResponse {
  long status = 0;
  HttpHeaders headers;  // of the final response, in arrival order
  std::string body;     // empty when a 2xx body was streamed
  // The status arrived but the body broke off (reset, time-out, truncated);
  // `body` holds what came before.
  std::optional<std::string> body_error;
  // The body was longer than the request's body limit (or said so in its
  // Content-Length); `body` holds at most the limit plus one byte.
  bool body_over_limit = false;
  std::string url;  // after redirects

  // The first header of that name, compared case-insensitively.
  std::optional<std::string> header(std::string_view name) const;
  bool success() const { return status >= 200 && status <= 299; }
};

class HttpClient {
 public:
  // A client with a cookie store of its own; copies share it.
  HttpClient();

  // Fails only when no response status arrived (or the request was
  // cancelled); every status, 4xx and 5xx included, is a response.
  Result<HttpResponse> send(const HttpRequest& request) const;

 private:
  struct CookieStore;
  std::shared_ptr<CookieStore> cookies_;
};

// The host of an http or https URL as libcurl reads it (user name and
// brackets left out, numeric IPv4 forms such as "2130706433" normalised to
// dotted quads) and its port (the scheme's default when none is written).
struct UrlHost {
  std::string host;
  uint16_t port = 0;
};
Result<UrlHost> url_host(std::string_view url);

// "401 Unauthorized", "500 Internal Server Error"; the bare number for a
// status without a standard reason phrase.
std::string status_with_reason(long status);

}  // namespace quirel
