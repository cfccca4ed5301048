#include "framework/curl_library.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace quirel {

namespace {

// The soname of the libcurl whose header the program was built with.
constexpr const char* kLibraryName = "libcurl.so.4";

template <class Function>
void resolve(void* library, const char* name, Function& slot, std::string& missing) {
  slot = reinterpret_cast<Function>(dlsym(library, name));
  if (!slot) missing = name;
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
#define QUIREL_CURL_RESOLVE(name) \
  if (missing.empty()) resolve(handle, "curl_" #name, curl.name, missing);
  QUIREL_CURL_CALLS(QUIREL_CURL_RESOLVE)
#undef QUIREL_CURL_RESOLVE
  decltype(&curl_global_init) global_init = nullptr;
  if (missing.empty()) resolve(handle, "curl_global_init", global_init, missing);
  if (!missing.empty()) {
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
  // Never destroyed: threads still at work while the process exits send requests.
  static auto* loaded = new Loaded;
  std::call_once(once, [] { *loaded = load(); });
  if (!loaded->error.empty()) return fail(loaded->error);
  return &loaded->library;
}

}  // namespace quirel
