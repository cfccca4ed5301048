/*
 * Holds the skills in a vector under a shared mutex: registering locks it exclusively, while
 * lookup and activation can run side by side.
 */
#include "ai/skill_registry/registry.h"

#include <mutex>

namespace quirel {

void SkillRegistry::register_skill(std::shared_ptr<const Skill> skill) {
  // Read before the pointer is moved away; the skill must not be null.
  std::string id = skill->id();
  std::unique_lock lock(mutex_);
  for (auto& held : skills_) {
    if (held->id() == id) {
      // Replacing in place keeps the skill's position, and with it its rank among equal
      // priorities.
      held = std::move(skill);
      return;
    }
  }
  skills_.push_back(std::move(skill));
}

std::shared_ptr<const Skill> SkillRegistry::get(std::string_view id) const {
  std::shared_lock lock(mutex_);
  for (const auto& skill : skills_) {
    if (skill->id() == id) return skill;
  }
  return nullptr;
}

std::string SkillRegistry::detect_activation(std::string_view message, bool has_cwd,
                                             std::string_view current_skill_id) const {
  std::shared_lock lock(mutex_);
  // Valid only under the lock, so the id is copied out, not the pointer.
  const Skill* candidate = nullptr;
  for (const auto& skill : skills_) {
    if (!skill->should_activate(message, has_cwd, current_skill_id)) continue;
    if (!candidate || skill->priority() > candidate->priority()) candidate = skill.get();
  }
  return candidate ? candidate->id() : default_id_;
}

}  // namespace quirel
