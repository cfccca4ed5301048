/*
 * Turns a URL into page text through a chain of checks, each of which can end the call with its
 * own message: the form of the URL, its host, the addresses behind it, then the response's status,
 * length and body. A numeric host supplies its address directly and a name goes through the
 * resolver, so both meet in one list. That list must be checked before the request is built, since
 * it is then what the request is pinned to.
 */
#include "ai/tools/fetch_url_tool.h"

#include <algorithm>
#include <charconv>

#include "framework/response_text.h"
#include "ai/search/search_engine.h"
#include "framework/text.h"
#include "ai/tools/page_text.h"

namespace quirel {
namespace {

using fetch::UrlVetting;

constexpr std::chrono::milliseconds kFetchLimit{15000};
// This is 2 * 1024 * 1024. The comparisons in this code refuse only what exceeds it, so a page of
// exactly 2097152 bytes passes them.
constexpr size_t kBodyLimit = 2097152;
const char kPrivateRefusal[] = "Access to local/private addresses is not allowed";

std::string too_large(size_t bytes) { return "Response too large: " + std::to_string(bytes) + " bytes (max 2MB)"; }

// The Content-Length when it is a number above the limit.
std::optional<unsigned long long> announced_length(const HttpResponse& response) {
  auto text = response.header("Content-Length");
  if (!text) return std::nullopt;
  unsigned long long length = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), length);
  // The whole header has to be digits: "3000000" yields a length, while "3000000x" or a number too
  // big for the type yields nothing and leaves the size to the checks on the body.
  if (error != std::errc() || end != text->data() + text->size() || length <= kBodyLimit) return std::nullopt;
  return length;
}

}  // namespace

FetchUrlTool::FetchUrlTool(fetch::HostResolver resolver, HttpConnector connector)
    : resolver_(std::move(resolver)), connector_(std::move(connector)) {}

std::string FetchUrlTool::name() const { return "fetch_url"; }

std::string FetchUrlTool::description() const {
  return "Fetch and read the text content of a web page. Use after web_search to read full article content from a "
         "URL. Returns cleaned text (HTML tags stripped). Only http/https URLs allowed.";
}

Json FetchUrlTool::input_schema() const {
  return Json{{"type", "object"},
              {"properties", {{"url", {{"type", "string"}, {"description", "The URL to fetch (http or https)"}}}}},
              {"required", Json::array({"url"})}};
}

ToolOutcome FetchUrlTool::execute(Json arguments, const ToolContext&) const {
  auto value = arguments.is_object() ? arguments.find("url") : arguments.end();
  // A missing or non-string url becomes empty text, which answer_for turns away before any lookup.
  std::string url = value != arguments.end() && value->is_string() ? value->get<std::string>() : "";
  return ToolResult{answer_for(url), false};
}

std::string FetchUrlTool::answer_for(const std::string& url) const {
  if (is_blank(url)) return "Please provide a URL to fetch";
  if (!url.starts_with("http://") && !url.starts_with("https://")) return "Only http and https URLs are allowed";

  UrlVetting vetting = fetch::vet_url(url);
  if (vetting.outcome == UrlVetting::Outcome::Refused) return kPrivateRefusal;
  if (vetting.outcome == UrlVetting::Outcome::Unparsable) return "Fetch failed: " + vetting.error;
  std::vector<fetch::IpAddress> addresses;
  if (vetting.outcome == UrlVetting::Outcome::Numeric) {
    // Relies on vet_url filling in the address whenever its outcome is Numeric.
    addresses.push_back(*vetting.address);
  } else {
    auto resolved = resolver_(vetting.target.host);
    if (!resolved) return "Fetch failed: " + resolved.error();
    addresses = std::move(resolved).value();
  }
  // One private answer among public ones refuses the name: the connection
  // could otherwise be steered to it.
  if (addresses.empty()) return "Fetch failed: Could not resolve host: " + vetting.target.host;
  // any_of is false for an empty list, so the emptiness check above has to stay ahead of this one.
  if (std::any_of(addresses.begin(), addresses.end(), fetch::is_refused)) return kPrivateRefusal;

  HttpRequest request;
  request.url = url;
  request.headers = {{"User-Agent", std::string(search::kUserAgent)}};
  request.timeout = kFetchLimit;
  // A redirect could name a host whose addresses were not checked above.
  request.max_redirects = 0;
  request.body_limit = kBodyLimit;
  for (const auto& address : addresses) request.pinned_addresses.push_back(address.text());
  request.connector = connector_;

  auto response = HttpClient().send(request);
  if (!response) return "Fetch failed: " + response.error();
  if (!response->success()) return "HTTP error: " + status_with_reason(response->status);
  // Tested before body_error, so an oversized page is reported by its announced size even when
  // reading its body also failed.
  if (auto length = announced_length(*response)) return too_large(*length);
  if (response->body_error) return "Failed to read response: " + *response->body_error;
  std::string page = response_text(*response);
  // The converted page is measured as well as the raw body, and the larger figure is reported.
  if (response->body_over_limit || page.size() > kBodyLimit)
    return too_large(std::max(page.size(), response->body.size()));
  return fetch::page_answer(url, page);
}

}  // namespace quirel
