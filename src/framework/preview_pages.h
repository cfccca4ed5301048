// HTML documents the page shows in its preview frame, each under an
// address of its own scheme (quirel-preview://localhost/<id>), so that the
// frame gets its own security policy instead of inheriting the page's: its
// own scripts run, nothing is fetched from anywhere.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace quirel {

inline constexpr const char* kPreviewScheme = "quirel-preview";
inline constexpr const char* kPreviewOrigin = "quirel-preview://localhost";

// Served with every preview: inline and own scripts and styles, images and
// fonts only inline; no connection, form or base address; an opaque origin.
inline constexpr const char* kPreviewSecurityPolicy =
    "default-src 'none'; script-src 'unsafe-inline' 'unsafe-eval' data: blob:; style-src 'unsafe-inline' data:; "
    "img-src data: blob:; font-src data:; media-src data: blob:; form-action 'none'; base-uri 'none'; "
    "sandbox allow-scripts";

class PreviewPages {
 public:
  // Keeps the text and answers its address.
  std::string add(std::string html);
  // Forgets the text at that address; unknown addresses are ignored.
  void remove(const std::string& address);
  // The text at a path "/<id>" of the scheme.
  std::optional<std::string> find(const std::string& path) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> pages_;
};

}  // namespace quirel
