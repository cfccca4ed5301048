/*
 * Runs one libcurl transfer per `send` call on the calling thread and turns its outcome into a
 * response or an error text. `send` first rejects headers it must not send, sets up an easy
 * handle, then drives it in a loop that also watches the cancel flag and the speed. During that
 * loop libcurl calls back into `on_header`, `on_body` and, for pinned requests, `open_socket`;
 * they record what happened in a `Transfer` on `send`'s stack. After the loop `send` reads those
 * flags to tell an intended stop from a failure. Across requests, copies of a client share the
 * cookies in `CookieStore`, guarded by its mutex.
 */
#include "framework/http_client.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "framework/curl_library.h"
#include "framework/text.h"

namespace quirel {

namespace {

// The longest sleep between two looks at the cancel flag and the speed; the header promises
// callers a look at least every 50 ms, so the two must change together.
constexpr int kPollMillis = 50;
const char kCancelled[] = "Request cancelled";
const char kUnvettedAddress[] = "Connection to an address that was not vetted refused";

// Loopback is never sent through a proxy, whatever the environment says.
std::string no_proxy_list() {
  std::string list = "localhost,127.0.0.1,::1";
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      list = std::string(value) + "," + list;
      break;
    }
  }
  return list;
}

// The blanks cut from a header's name and value: its line comes with its
// line break.
constexpr std::string_view kHeaderBlanks = " \t\r\n";

// Sizes are compared first, so a name that is a mere prefix of the other does not match and
// `strncasecmp` stays within both views, which need not end in a NUL.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The numeric text of an address as inet_ntop writes it; empty when the
// text is not a numeric IPv4 or IPv6 address.
std::string canonical_address(const std::string& text) {
  // Parsing and printing again gives one spelling per address: "2001:DB8:0:0::1" becomes
  // "2001:db8::1". `open_socket` relies on that to compare addresses as plain strings.
  in6_addr v6{};
  in_addr v4{};
  char out[INET6_ADDRSTRLEN] = {};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return inet_ntop(AF_INET, &v4, out, sizeof out);
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return inet_ntop(AF_INET6, &v6, out, sizeof out);
  return {};
}

// What the callbacks and `send` share about one request. libcurl holds a raw pointer to it, so it
// must outlive the easy handle; it needs no lock because the callbacks run inside `send`'s own
// calls to libcurl.
struct Transfer {
  const CurlLibrary* curl = nullptr;
  CURL* easy = nullptr;
  const HttpRequest* request = nullptr;
  HttpResponse response;
  std::vector<std::string> pinned;  // canonical texts
  // Body bytes kept or handed to the sink so far, for the body limit and for `LowSpeedWatch`;
  // headers do not count.
  size_t body_bytes = 0;
  // This and `stopped_by_limit` mark a stop that a callback asked for, which libcurl reports as a
  // write error like any other.
  bool stopped_by_sink = false;
  bool headers_announced = false;
  bool stopped_by_limit = false;
  bool refused_address = false;

  // Whether body pieces go to the sink: that takes both a sink and a 2xx status. The status is
  // fetched from libcurl again on each call with a sink, and stays in `response` for
  // `on_stream_headers` to read.
  bool streaming() {
    if (!request->on_chunk) return false;
    curl->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
    return response.success();
  }
};

// Sets two flags for two readers: `body_over_limit` goes out to the caller, `stopped_by_limit`
// lets `send` accept the write error that follows.
void stop_at_limit(Transfer& transfer) {
  transfer.response.body_over_limit = true;
  transfer.stopped_by_limit = true;
}

// libcurl's write callback. Returning anything but `length` ends the transfer with
// `CURLE_WRITE_ERROR`, so each early return of 0 has a flag set before it.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  size_t length = size * count;
  std::string_view piece(data, length);
  const auto& limit = transfer.request->body_limit;
  // With a limit of 10 and 8 bytes counted, a piece of 5 is over (13 > 10) and is cut to 10 + 1 -
  // 8 = 3 bytes, 11 in all. The subtraction cannot wrap: going over ends the transfer, so on entry
  // the count is at most the limit.
  bool over = limit && transfer.body_bytes + piece.size() > *limit;
  if (over) piece = piece.substr(0, *limit + 1 - transfer.body_bytes);
  transfer.body_bytes += piece.size();
  if (!transfer.streaming()) {
    transfer.response.body.append(piece);
  } else {
    // Announced at the first piece, so a 2xx answer with an empty body does not reach
    // `on_stream_headers`.
    if (!transfer.headers_announced) {
      transfer.headers_announced = true;
      if (transfer.request->on_stream_headers) transfer.request->on_stream_headers(transfer.response);
    }
    // The sink gets the cut piece too, the byte past the limit included, before the limit ends the
    // transfer. If it answers false on that piece, the stop counts as the sink's and
    // `body_over_limit` stays false.
    if (!transfer.request->on_chunk(piece)) {
      transfer.stopped_by_sink = true;
      return 0;
    }
  }
  if (!over) return length;
  stop_at_limit(transfer);
  return 0;
}

// At the end of a response's headers: a Content-Length above the body
// limit ends the transfer before the body (a redirect being followed is
// not that response's body).
bool announced_too_large(const Transfer& transfer) {
  const HttpRequest& request = *transfer.request;
  if (!request.body_limit) return false;
  long status = transfer.response.status;
  if (request.max_redirects > 0 && status >= 300 && status <= 399) return false;
  auto length_text = transfer.response.header("Content-Length");
  if (!length_text) return false;
  unsigned long long length = 0;
  // The whole value must be a number that fits: "12abc" or an overflowing one announces nothing,
  // and `on_body` still enforces the limit by counting. A length equal to the limit passes.
  auto [end, error] = std::from_chars(length_text->data(), length_text->data() + length_text->size(), length);
  return error == std::errc() && end == length_text->data() + length_text->size() && length > *request.body_limit;
}

// Headers of every response pass here, redirects included; a status line
// starts the headers of the next response afresh.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  size_t length = size * count;
  std::string_view line(data, length);
  // Dropping the earlier headers here leaves those of the last response alone in
  // `response.headers` when the transfer ends.
  if (line.starts_with("HTTP/")) {
    transfer.response.headers.clear();
    return length;
  }
  // The blank line ends a header block. The status is fetched before the check because
  // `announced_too_large` reads it to recognise a redirect.
  if (line == "\r\n" || line == "\n") {
    transfer.curl->easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    if (!announced_too_large(transfer)) return length;
    stop_at_limit(transfer);
    return 0;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    transfer.response.headers.emplace_back(trim(line.substr(0, colon), kHeaderBlanks),
                                           trim(line.substr(colon + 1), kHeaderBlanks));
  }
  return length;
}

// Writes a numeric endpoint into libcurl's address record; false when the
// text is not a numeric address.
bool write_endpoint(const HttpEndpoint& endpoint, curl_sockaddr* address) {
  // Fills family, length and address together, as the connector may answer with the other family,
  // an IPv4 loopback for a pinned IPv6 address for instance. On failure the record is left
  // untouched.
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  if (inet_pton(AF_INET, endpoint.address.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(endpoint.port);
    std::memcpy(&address->addr, &v4, sizeof v4);
    address->family = AF_INET;
    address->addrlen = sizeof v4;
    return true;
  }
  if (inet_pton(AF_INET6, endpoint.address.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(endpoint.port);
    std::memcpy(&address->addr, &v6, sizeof v6);
    address->family = AF_INET6;
    address->addrlen = sizeof v6;
    return true;
  }
  return false;
}

// A pinned request connects only to its pinned addresses (or where the
// caller's connector sends a connection to one of them).
curl_socket_t open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  // libcurl calls this before each new connection, redirects included, with the address it is
  // about to use. For a family other than IPv4 or IPv6 the text stays empty, which matches no
  // pinned entry, since `send` stores non-empty texts there, and the connection is refused.
  auto& transfer = *static_cast<Transfer*>(user);
  char text[INET6_ADDRSTRLEN] = {};
  HttpEndpoint pinned;
  if (address->family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address->addr);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    pinned.port = ntohs(v4->sin_port);
  } else if (address->family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address->addr);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    pinned.port = ntohs(v6->sin6_port);
  }
  pinned.address = text;
  // The address alone is compared; the port is carried along for the connector.
  if (std::find(transfer.pinned.begin(), transfer.pinned.end(), pinned.address) == transfer.pinned.end()) {
    transfer.refused_address = true;
    return CURL_SOCKET_BAD;
  }
  // The connector is asked after the check, so it sees pinned addresses only. Its answer
  // overwrites libcurl's record, and the socket below is made for the new family. An answer that
  // is not numeric fails the connection without setting `refused_address`, so the error text is
  // then libcurl's.
  if (transfer.request->connector && !write_endpoint(transfer.request->connector(pinned), address)) {
    return CURL_SOCKET_BAD;
  }
  return socket(address->family, address->socktype, address->protocol);
}

bool numeric_host(const std::string& host) { return !canonical_address(host).empty(); }

// "host:port:a.b.c.d,[v6]" for libcurl's own name cache, so no lookup is made.
std::string pin_entry(const UrlHost& target, const std::vector<std::string>& addresses) {
  std::string entry = target.host + ":" + std::to_string(target.port) + ":";
  for (size_t i = 0; i < addresses.size(); ++i) {
    if (i > 0) entry += ",";
    entry += addresses[i].find(':') == std::string::npos ? addresses[i] : "[" + addresses[i] + "]";
  }
  return entry;
}

// A request without a flag cannot be cancelled.
bool cancelled(const HttpRequest& request) { return request.cancel && request.cancel->load(); }

// The low-speed limit is kept here rather than by libcurl, whose speed is an
// average over its last five seconds: after a burst, a transfer that stalled
// would run on for that long past the limit.
class LowSpeedWatch {
 public:
  explicit LowSpeedWatch(const HttpRequest::LowSpeedLimit& limit)
      : limit_(limit), kept_up_at_(std::chrono::steady_clock::now()) {}

  // Whether the transfer, `moved` bytes so far, has moved fewer than the
  // limit's bytes for each second since it last kept up, for the limit's
  // whole duration.
  bool too_slow(size_t moved) {
    auto now = std::chrono::steady_clock::now();
    std::chrono::duration<double> since = now - kept_up_at_;
    // Keeping up moves the mark to now, so a burst earns no credit for later. With 100 bytes per
    // second over 30 seconds, 150 bytes after 2 seconds fall short of 200 and the mark stays; 500
    // bytes after 4 seconds pass 400 and move it. A transfer that stalls from there is too slow 30
    // seconds later.
    if (static_cast<double>(moved - moved_then_) >= static_cast<double>(limit_.bytes_per_second) * since.count()) {
      kept_up_at_ = now;
      moved_then_ = moved;
      return false;
    }
    return now - kept_up_at_ >= limit_.duration;
  }

  // libcurl's own words for it.
  std::string failure() const {
    return fmt::format("Operation too slow. Less than {} bytes/sec transferred the last {} seconds",
                       limit_.bytes_per_second, limit_.duration.count());
  }

 private:
  HttpRequest::LowSpeedLimit limit_;
  // Where the present slow stretch began. It starts at construction, so the wait for a connection
  // and for headers counts as well.
  std::chrono::steady_clock::time_point kept_up_at_;
  size_t moved_then_ = 0;
};

std::string curl_error_text(const CurlLibrary& curl, CURLcode code, const char* detail) {
  // libcurl's detailed message names hosts and times; the general text for the code stands in when
  // the buffer was left empty.
  if (detail && *detail) return detail;
  return curl.easy_strerror(code);
}

}  // namespace

// Made with the client's first request, so that a client made and never
// used loads nothing.
struct HttpClient::CookieStore {
  const CurlLibrary* curl = nullptr;
  CURLSH* share = nullptr;
  std::once_flag made;
  std::mutex mutex;

  CURLSH* shared_with(const CurlLibrary& library) {
    // Copies of a client may send their first requests from several threads at once; `call_once`
    // makes one share and has the others wait for it.
    std::call_once(made, [&] {
      curl = &library;
      share = curl->share_init();
      curl->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
      // libcurl does no locking of its own on a share, so transfers on different threads depend on
      // these two callbacks. They get `this` back as user data, so the store must stay at one
      // address; `HttpClient` holds it by shared pointer.
      curl->share_setopt(share, CURLSHOPT_LOCKFUNC, &CookieStore::lock);
      curl->share_setopt(share, CURLSHOPT_UNLOCKFUNC, &CookieStore::unlock);
      curl->share_setopt(share, CURLSHOPT_USERDATA, this);
    });
    return share;
  }
  ~CookieStore() {
    // Runs when the last copy of the client goes; `share` is null if no request got as far as
    // asking for it.
    if (share) curl->share_cleanup(share);
  }

  static void lock(CURL*, curl_lock_data, curl_lock_access, void* user) {
    static_cast<CookieStore*>(user)->mutex.lock();
  }
  static void unlock(CURL*, curl_lock_data, void* user) { static_cast<CookieStore*>(user)->mutex.unlock(); }
};

bool has_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Without the cast, bytes of 0x80 and above would be negative where `char` is signed and count
    // as below 0x20, so any UTF-8 text beyond ASCII would be refused.
    auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
  });
}

HttpClient::HttpClient() : cookies_(std::make_shared<CookieStore>()) {}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return std::nullopt;
}

Result<HttpResponse> HttpClient::send(const HttpRequest& request) const {
  // Looked at before anything is set up: a request already cancelled opens no connection.
  if (cancelled(request)) return fail(kCancelled);
  // A line break in a value would end the header and start another one
  // (keys and tokens come from settings the user typed or pasted).
  for (const auto& [name, value] : request.headers) {
    if (has_control_character(name) || has_control_character(value)) {
      return fail("A request header holds a control character; nothing was sent");
    }
  }

  auto library = curl_library();
  if (!library) return std::move(library).take_error();
  const CurlLibrary& curl = **library;
  Transfer transfer;
  transfer.curl = &curl;
  transfer.request = &request;
  transfer.easy = curl.easy_init();
  if (!transfer.easy) return fail("Failed to start an HTTP transfer");
  CURL* easy = transfer.easy;
  // libcurl writes its message here during the transfer, so the buffer must live as long as the
  // easy handle.
  char detail[CURL_ERROR_SIZE] = {};
  std::string no_proxy = no_proxy_list();

  curl.easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  // Keeps libcurl from using signals for its time-outs, which would disturb a process with several
  // threads.
  curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(easy, CURLOPT_ERRORBUFFER, detail);
  // Both the first URL and redirect targets are held to these schemes, so a server cannot redirect
  // a request to a `file:` URL.
  curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(easy, CURLOPT_NOPROXY, no_proxy.c_str());
  curl.easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl.easy_setopt(easy, CURLOPT_SHARE, cookies_->shared_with(curl));
  curl.easy_setopt(easy, CURLOPT_COOKIEFILE, "");
  curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.max_redirects > 0 ? 1L : 0L);
  curl.easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
  // Left unset, libcurl's default applies, which puts no limit on the whole exchange.
  if (request.timeout) curl.easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
  if (request.connect_timeout) {
    curl.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout->count()));
  }

  if (request.method == "HEAD") {
    // Tells libcurl to expect no body; with a mere change of the method's name it would wait for
    // the bytes a Content-Length announces. A body set on a HEAD request is not sent.
    curl.easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET" || !request.body.empty()) {
    // Setting the post fields makes libcurl send a POST, so the other methods, a GET with a body
    // among them, put their own name back.
    if (request.method != "POST") curl.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // libcurl keeps this pointer rather than a copy, so the request's body must not change until
    // `send` returns. The explicit size lets the body hold NUL bytes.
    curl.easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    curl.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }

  curl_slist* header_list = nullptr;
  for (const auto& [name, value] : request.headers) {
    // "Name;" is libcurl's way of sending a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    // The append copies the text, so `line` may go; the list itself must last as long as the easy
    // handle uses it.
    header_list = curl.slist_append(header_list, line.c_str());
  }
  // Never wait for "100 Continue": many servers do not send it.
  header_list = curl.slist_append(header_list, "Expect:");
  curl.easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);

  curl_slist* pin_list = nullptr;
  if (!request.pinned_addresses.empty()) {
    for (const auto& address : request.pinned_addresses) {
      std::string canonical = canonical_address(address);
      // Kept in canonical form for the comparison in `open_socket`; an entry that is not a numeric
      // address is left out and so allows nothing.
      if (!canonical.empty()) transfer.pinned.push_back(canonical);
    }
    auto target = url_host(request.url);
    // A numeric host needs no lookup and so no cache entry. `url_host` has removed the brackets of
    // an IPv6 host, which `numeric_host` would not recognise.
    if (target && !numeric_host(target->host)) {
      pin_list = curl.slist_append(pin_list, pin_entry(*target, transfer.pinned).c_str());
      curl.easy_setopt(easy, CURLOPT_RESOLVE, pin_list);
    }
    // A proxy would look the name up again, out of reach of the pin.
    curl.easy_setopt(easy, CURLOPT_PROXY, "");
    // The cache entry covers the URL's own host and port; this check also covers hosts reached by
    // redirects, which may be looked up but are connected to at pinned addresses alone.
    curl.easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &open_socket);
    curl.easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &transfer);
  }

  curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
  curl.easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl.easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
  curl.easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);

  // The multi interface lets the loop look at the cancel flag and the speed
  // while the server is silent.
  CURLM* multi = curl.multi_init();
  // The multi handle belongs to this request alone, so no connection is reused from an earlier
  // one, which would bypass `open_socket`.
  curl.multi_add_handle(multi, easy);
  std::optional<LowSpeedWatch> low_speed;
  if (request.low_speed) low_speed.emplace(*request.low_speed);
  bool was_cancelled = false;
  bool too_slow = false;
  int running = 1;
  while (running) {
    if (curl.multi_perform(multi, &running) != CURLM_OK) break;
    // Judged only while the transfer still runs, so one that finished in this very pass keeps its
    // result.
    if (running && cancelled(request)) {
      was_cancelled = true;
      break;
    }
    if (running && low_speed && low_speed->too_slow(transfer.body_bytes)) {
      too_slow = true;
      break;
    }
    // Returns early when a socket has something to do, so the interval delays the checks, not the
    // data.
    if (running) curl.multi_poll(multi, nullptr, 0, kPollMillis, nullptr);
  }

  // A transfer stopped by `LowSpeedWatch` leaves no completion message to read, so its code is set
  // beforehand.
  CURLcode code = too_slow ? CURLE_OPERATION_TIMEDOUT : CURLE_OK;
  int pending = 0;
  while (CURLMsg* message = curl.multi_info_read(multi, &pending)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) code = message->data.result;
  }
  curl.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  char* effective_url = nullptr;
  curl.easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective_url);
  // The URL's text belongs to the easy handle and must be copied before the cleanup below.
  if (effective_url) transfer.response.url = effective_url;
  std::string error_text = too_slow ? low_speed->failure() : curl_error_text(curl, code, detail);

  // The easy handle leaves the multi handle before either is cleaned up, and the lists go last
  // because the easy handle refers to them. `pin_list` may be null, which `curl_slist_free_all`
  // accepts.
  curl.multi_remove_handle(multi, easy);
  curl.multi_cleanup(multi);
  curl.easy_cleanup(easy);
  curl.slist_free_all(header_list);
  curl.slist_free_all(pin_list);

  if (was_cancelled) return fail(kCancelled);
  // With a status in hand a refusal, on a redirect's next hop say, is judged by the rules below
  // instead.
  if (transfer.refused_address && transfer.response.status == 0) return fail(kUnvettedAddress);
  // A stop by the sink or the limit is a normal end, and the response holds what was gathered; a
  // write error without either flag is a failure.
  if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && (transfer.stopped_by_sink || transfer.stopped_by_limit))) {
    return std::move(transfer.response);
  }
  // A failure while following a redirect is a failure of the request, not
  // a broken body of the 3xx answer before it.
  long status = transfer.response.status;
  // With redirects on, a 302 with a Location whose next hop cannot be reached fails the request.
  // With `max_redirects` 0, or without a Location, the 3xx is the answer itself and keeps its
  // partial body.
  bool redirecting = request.max_redirects > 0 && status >= 300 && status <= 399 &&
                     transfer.response.header("Location").has_value();
  if (status == 0 || redirecting || code == CURLE_TOO_MANY_REDIRECTS) return fail(error_text);
  transfer.response.body_error = error_text;
  return std::move(transfer.response);
}

// Chains libcurl's URL calls so that each runs only if the one before succeeded, and the first
// failure gives the error text. A URL without a scheme is an error, as no flag allows guessing
// one.
Result<UrlHost> url_host(std::string_view url) {
  auto library = curl_library();
  if (!library) return std::move(library).take_error();
  const CurlLibrary& curl = **library;
  std::unique_ptr<CURLU, decltype(curl.url_cleanup)> handle(curl.url(), curl.url_cleanup);
  if (!handle) return fail("Failed to parse the URL");
  CURLUcode code = curl.url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0);
  char* host = nullptr;
  char* port = nullptr;
  if (code == CURLUE_OK) code = curl.url_get(handle.get(), CURLUPART_HOST, &host, 0);
  if (code == CURLUE_OK) code = curl.url_get(handle.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
  UrlHost target;
  // Copied before the error check, so both of libcurl's strings are freed on every path; freeing a
  // null one does nothing.
  if (host) target.host = host;
  if (port) target.port = static_cast<uint16_t>(std::atoi(port));
  curl.free(host);
  curl.free(port);
  if (code != CURLUE_OK) return fail(curl.url_strerror(code));
  // libcurl gives an IPv6 host as "[::1]"; callers get "::1", the form `inet_pton` reads.
  if (target.host.size() >= 2 && target.host.front() == '[' && target.host.back() == ']') {
    target.host = target.host.substr(1, target.host.size() - 2);
  }
  return target;
}

std::string status_with_reason(long status) {
  static const std::pair<long, const char*> kReasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  // A code missing from the table, 599 for instance, falls through to the bare number.
  for (const auto& [code, reason] : kReasons) {
    if (code == status) return std::to_string(status) + " " + reason;
  }
  return std::to_string(status);
}

}  // namespace quirel
