#include "framework/curl_library.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace quirel {

namespace {

// The soname of the libcurl whose header the program was built with.
constexpr const char* kLibraryName = "libcurl.so.4";

template <class Function>
bool resolve(void* library, const char* name, Function& slot, std::string& missing) {
  slot = reinterpret_cast<Function>(dlsym(library, name));
  if (!slot) missing = name;
  return slot != nullptr;
}

struct Loaded {
  CurlLibrary library{};
  std::string error;
};

Loaded load() {
  Loaded loaded;
  void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = dlerror();
    loaded.error = std::string("The HTTP library could not be loaded: ") + (reason ? reason : kLibraryName);
    return loaded;
  }
  CurlLibrary& curl = loaded.library;
  std::string missing;
  bool complete = resolve(handle, "curl_easy_init", curl.easy_init, missing) &&
                  resolve(handle, "curl_easy_setopt", curl.easy_setopt, missing) &&
                  resolve(handle, "curl_easy_getinfo", curl.easy_getinfo, missing) &&
                  resolve(handle, "curl_easy_strerror", curl.easy_strerror, missing) &&
                  resolve(handle, "curl_easy_cleanup", curl.easy_cleanup, missing) &&
                  resolve(handle, "curl_slist_append", curl.slist_append, missing) &&
                  resolve(handle, "curl_slist_free_all", curl.slist_free_all, missing) &&
                  resolve(handle, "curl_multi_init", curl.multi_init, missing) &&
                  resolve(handle, "curl_multi_add_handle", curl.multi_add_handle, missing) &&
                  resolve(handle, "curl_multi_perform", curl.multi_perform, missing) &&
                  resolve(handle, "curl_multi_poll", curl.multi_poll, missing) &&
                  resolve(handle, "curl_multi_info_read", curl.multi_info_read, missing) &&
                  resolve(handle, "curl_multi_remove_handle", curl.multi_remove_handle, missing) &&
                  resolve(handle, "curl_multi_cleanup", curl.multi_cleanup, missing) &&
                  resolve(handle, "curl_share_init", curl.share_init, missing) &&
                  resolve(handle, "curl_share_setopt", curl.share_setopt, missing) &&
                  resolve(handle, "curl_share_cleanup", curl.share_cleanup, missing) &&
                  resolve(handle, "curl_url", curl.url, missing) &&
                  resolve(handle, "curl_url_set", curl.url_set, missing) &&
                  resolve(handle, "curl_url_get", curl.url_get, missing) &&
                  resolve(handle, "curl_url_cleanup", curl.url_cleanup, missing) &&
                  resolve(handle, "curl_url_strerror", curl.url_strerror, missing) &&
                  resolve(handle, "curl_free", curl.free, missing);
  decltype(&curl_global_init) global_init = nullptr;
  if (complete) complete = resolve(handle, "curl_global_init", global_init, missing);
  if (!complete) {
    loaded.error = "The HTTP library lacks " + missing;
  } else if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    loaded.error = "The HTTP library could not be initialised";
  }
  // Kept loaded for the life of the process, as a linked library would be.
  return loaded;
}

}  // namespace

Result<const CurlLibrary*> curl_library() {
  static std::once_flag once;
  static Loaded loaded;
  std::call_once(once, [] { loaded = load(); });
  if (!loaded.error.empty()) return fail(loaded.error);
  return &loaded.library;
}

}  // namespace quirel
