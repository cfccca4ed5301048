// Skills: modes of the assistant that words of the user's message switch
// on. A skill adds its instructions to the conversation, narrows the tools
// offered to the model and sets the turn's limit of tool-call rounds. The
// registry picks the skill of each turn; skills are registered at start-up
// and then only read.
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tool_registry/registry.h"

namespace quirel {

inline constexpr std::string_view kDefaultSkillId = "default";

class Skill {
 public:
  virtual ~Skill() = default;
  virtual std::string id() const = 0;
  virtual std::string display_name() const = 0;
  virtual std::string description() const = 0;
  // `message` is the text of the turn's last message.
  virtual bool should_activate(std::string_view message, bool has_cwd, std::string_view current_skill_id) const = 0;
  virtual uint32_t priority() const { return 0; }
  virtual std::string system_prompt() const = 0;
  virtual ToolFilter tool_filter() const = 0;
  // The most tool-call rounds one turn may run under this skill.
  virtual uint32_t max_iterations() const = 0;
  virtual uint32_t token_budget() const { return 4096; }
};

// Skills are walked in registration order, so among activated skills of
// equal priority the one registered first wins.
class SkillRegistry {
 public:
  explicit SkillRegistry(std::string default_id) : default_id_(std::move(default_id)) {}

  // Replaces a skill registered under the same id.
  void register_skill(std::shared_ptr<const Skill> skill);
  // Null when no skill bears exactly `id`.
  std::shared_ptr<const Skill> get(std::string_view id) const;
  // The id of the activated skill of highest priority, or the default id.
  std::string detect_activation(std::string_view message, bool has_cwd, std::string_view current_skill_id) const;

 private:
  mutable std::shared_mutex mutex_;
  std::vector<std::shared_ptr<const Skill>> skills_;
  std::string default_id_;
};

// The single registry of the process, filled at start-up.
struct AiSkillRegistryState {
  std::shared_ptr<SkillRegistry> registry = std::make_shared<SkillRegistry>(std::string(kDefaultSkillId));
};

}  // namespace quirel
