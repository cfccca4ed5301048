// The four built-in skills: "default" (never activated by words),
// "deep_research", "file_processing" and "code_analysis", which activate
// when the lower-cased message contains one of their keywords anywhere
// (also inside longer words). file_processing also activates on "处理"
// when a workspace folder is open.
#pragma once

#include "ai/skill_registry/registry.h"

namespace quirel {

// Registers them in the order default, deep_research, file_processing,
// code_analysis.
void register_builtin_skills(SkillRegistry& registry);

}  // namespace quirel
