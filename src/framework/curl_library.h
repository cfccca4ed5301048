// libcurl, loaded on the first HTTP request instead of at start-up. Linked
// in, it brought a dozen libraries with it (TLS, SSH, LDAP, Kerberos) that
// the loader mapped and bound before the window, about 3 MiB and several
// milliseconds that most sessions never use. The types and constants still
// come from libcurl's own header; only the calls go through this table.
#pragma once

#include <curl/curl.h>

#include "framework/result.h"

namespace quirel {

// Each call the client makes; the member `name` is libcurl's `curl_name`.
#define QUIREL_CURL_CALLS(CALL)                                                                           \
  CALL(easy_init) CALL(easy_setopt) CALL(easy_getinfo) CALL(easy_strerror) CALL(easy_cleanup)             \
  CALL(slist_append) CALL(slist_free_all) CALL(multi_init) CALL(multi_add_handle) CALL(multi_perform)     \
  CALL(multi_poll) CALL(multi_info_read) CALL(multi_remove_handle) CALL(multi_cleanup) CALL(share_init)   \
  CALL(share_setopt) CALL(share_cleanup) CALL(url) CALL(url_set) CALL(url_get) CALL(url_cleanup)          \
  CALL(url_strerror) CALL(free)

struct CurlLibrary {
#define QUIREL_CURL_MEMBER(name) decltype(&curl_##name) name;
  QUIREL_CURL_CALLS(QUIREL_CURL_MEMBER)
#undef QUIREL_CURL_MEMBER
};

// The library, loaded and globally initialised once for the process; the
// same error on every call when it cannot be loaded.
Result<const CurlLibrary*> curl_library();

}  // namespace quirel
