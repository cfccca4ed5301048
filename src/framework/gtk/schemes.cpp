#include "framework/gtk/schemes.h"

#include <gio/gunixinputstream.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include "framework/uri.h"

namespace quirel {

namespace {

void finish(WebKitURISchemeRequest* request, WebKitURISchemeResponse* response, int status,
            const std::string& content_type, const std::vector<std::pair<std::string, std::string>>& headers) {
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(soup_headers, "Content-Type", content_type.c_str());
  for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void answer(WebKitURISchemeRequest* request, int status, const std::string& content_type, std::string bytes,
            const std::vector<std::pair<std::string, std::string>>& headers) {
  auto* body = new std::string(std::move(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_data(body->data(), static_cast<gssize>(body->size()),
                                                             [](gpointer) {});
  g_object_set_data_full(G_OBJECT(stream), "quirel-body", body, [](gpointer data) {
    delete static_cast<std::string*>(data);
  });
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
  g_object_unref(stream);
  finish(request, response, status, content_type, headers);
}

void refuse(WebKitURISchemeRequest* request, const std::string& reason) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, reason.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

std::string local_content_type(const std::string& path, const std::string& bytes) {
  auto type = content_type_for(path, bytes);
  if (type != "application/octet-stream") return type;
  gboolean uncertain = FALSE;
  gchar* guessed = g_content_type_guess(path.c_str(), reinterpret_cast<const guchar*>(bytes.data()),
                                        std::min<size_t>(bytes.size(), 4096), &uncertain);
  gchar* mime = g_content_type_get_mime_type(guessed);
  std::string result = mime ? mime : "application/octet-stream";
  g_free(mime);
  g_free(guessed);
  return result;
}

void serve_page(WebKitURISchemeRequest* request, const SchemeConfig& config) {
  auto asset = config.assets.serve(percent_decode(webkit_uri_scheme_request_get_path(request)));
  if (!asset) {
    refuse(request, "The built-in interface is damaged");
    return;
  }
  std::vector<std::pair<std::string, std::string>> headers;
  if (asset->content_type == "text/html") headers.emplace_back("Content-Security-Policy", config.content_security_policy);
  answer(request, 200, asset->content_type, std::move(asset->bytes), headers);
}

// The largest byte range answered on its own: what the page asks for to
// judge a file by its head.
constexpr goffset kLargestRangeBytes = 1024 * 1024;

// The one range a request asks for, when it lies in the file and is no larger
// than kLargestRangeBytes; a server may answer any other with the whole file.
std::optional<SoupRange> requested_range(WebKitURISchemeRequest* request, goffset size) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  SoupRange* ranges = nullptr;
  int count = 0;
  if (!headers || !soup_message_headers_get_ranges(headers, size, &ranges, &count)) return std::nullopt;
  std::optional<SoupRange> range;
  if (count == 1 && ranges[0].end - ranges[0].start < kLargestRangeBytes) range = ranges[0];
  soup_message_headers_free_ranges(headers, ranges);
  return range;
}

void serve_local_file(WebKitURISchemeRequest* request, const SchemeConfig& config) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::string(method) != "GET") {
    refuse(request, "Only GET is served");
    return;
  }
  std::filesystem::path path = percent_decode(webkit_uri_scheme_request_get_path(request));
  if (!path.is_absolute()) {
    refuse(request, "Not a regular file");
    return;
  }
  auto opened = config.asset_open(path);
  if (!opened) {
    refuse(request, opened.error());
    return;
  }
  int fd = *opened;
  struct stat info {};
  ::fstat(fd, &info);
  // The type is told from the name and the first bytes.
  std::string head(4096, '\0');
  ssize_t got = ::pread(fd, head.data(), head.size(), 0);
  head.resize(got > 0 ? static_cast<size_t>(got) : 0);
  auto type = local_content_type(path.string(), head);
  // The web view reads a streamed answer to its end, 8 KiB a turn of the main
  // thread (the reads themselves off it), however little of it the page
  // wants, until the page's cancellation reaches the host: a 1 GiB file kept
  // the main thread busy for seconds on a loaded machine. A range the page
  // asks for is read here, and only it.
  if (auto range = requested_range(request, info.st_size)) {
    std::string bytes(static_cast<size_t>(range->end - range->start + 1), '\0');
    got = ::pread(fd, bytes.data(), bytes.size(), range->start);
    ::close(fd);
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    auto content_range = "bytes " + std::to_string(range->start) + "-" +
                         std::to_string(range->start + static_cast<goffset>(bytes.size()) - 1) + "/" +
                         std::to_string(info.st_size);
    answer(request, 206, type, std::move(bytes),
           {{"Access-Control-Allow-Origin", kAppOrigin},
            {"Access-Control-Expose-Headers", "Content-Range"},
            {"Content-Range", content_range}});
    return;
  }
  GInputStream* stream = g_unix_input_stream_new(fd, TRUE);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(info.st_size));
  g_object_unref(stream);
  finish(request, response, 200, type,
         {{"Access-Control-Allow-Origin", kAppOrigin}, {"Content-Length", std::to_string(info.st_size)}});
}

void serve_preview(WebKitURISchemeRequest* request, const SchemeConfig& config) {
  auto page = config.previews ? config.previews->find(webkit_uri_scheme_request_get_path(request)) : std::nullopt;
  if (!page) {
    refuse(request, "No such preview");
    return;
  }
  answer(request, 200, "text/html; charset=utf-8", std::move(*page),
         {{"Content-Security-Policy", kPreviewSecurityPolicy}});
}

}  // namespace

void register_schemes(WebKitWebContext* context, SchemeConfig config) {
  auto* shared = new SchemeConfig(std::move(config));
  webkit_web_context_register_uri_scheme(
      context, "quirel",
      [](WebKitURISchemeRequest* request, gpointer data) { serve_page(request, *static_cast<SchemeConfig*>(data)); },
      shared, nullptr);
  webkit_web_context_register_uri_scheme(
      context, "asset",
      [](WebKitURISchemeRequest* request, gpointer data) {
        serve_local_file(request, *static_cast<SchemeConfig*>(data));
      },
      shared, nullptr);
  webkit_web_context_register_uri_scheme(
      context, kPreviewScheme,
      [](WebKitURISchemeRequest* request, gpointer data) { serve_preview(request, *static_cast<SchemeConfig*>(data)); },
      shared, [](gpointer data) { delete static_cast<SchemeConfig*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {"quirel", "asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  // Secure, so that the page may frame it; never CORS-enabled, so that a
  // preview can read nothing of the app's.
  webkit_security_manager_register_uri_scheme_as_secure(security, kPreviewScheme);
}

}  // namespace quirel
