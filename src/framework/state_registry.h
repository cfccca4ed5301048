// Application-wide state objects, one per type, registered before the event
// loop starts and never removed. Lookups of an unregistered type are a
// programming error and abort.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace quirel {

class StateRegistry {
 public:
  template <class T>
  T& manage(std::shared_ptr<T> state) {
    std::lock_guard lock(mutex_);
    auto [entry, inserted] = states_.emplace(std::type_index(typeid(T)), state);
    if (inserted) order_.push_back(std::type_index(typeid(T)));
    return *static_cast<T*>(entry->second.get());
  }

  template <class T>
  T& get() const {
    std::lock_guard lock(mutex_);
    auto entry = states_.find(std::type_index(typeid(T)));
    if (entry == states_.end()) {
      std::fprintf(stderr, "state object %s was never registered\n", typeid(T).name());
      std::abort();
    }
    return *static_cast<T*>(entry->second.get());
  }

  template <class T>
  bool has() const {
    std::lock_guard lock(mutex_);
    return states_.count(std::type_index(typeid(T))) > 0;
  }

  // Types in the order they were registered.
  std::vector<std::type_index> order() const {
    std::lock_guard lock(mutex_);
    return order_;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
  std::vector<std::type_index> order_;
};

}  // namespace quirel
