/*
 * Keeps HTML texts in a mutex-guarded map under random ids: add hands out a full address, remove
 * takes that address back, and find takes only its path.
 */
#include "framework/preview_pages.h"

#include "framework/ids.h"

namespace quirel {

std::string PreviewPages::add(std::string html) {
  std::string id = random_uuid_v4();
  std::lock_guard lock(mutex_);
  pages_.emplace(id, std::move(html));
  return std::string(kPreviewOrigin) + "/" + id;
}

void PreviewPages::remove(const std::string& address) {
  std::string prefix = std::string(kPreviewOrigin) + "/";
  if (!address.starts_with(prefix)) return;
  std::lock_guard lock(mutex_);
  pages_.erase(address.substr(prefix.size()));
}

std::optional<std::string> PreviewPages::find(const std::string& path) const {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::lock_guard lock(mutex_);
  auto found = pages_.find(path.substr(1));
  if (found == pages_.end()) return std::nullopt;
  // Copied while the lock is held, so a concurrent remove cannot invalidate the result.
  return found->second;
}

}  // namespace quirel
