/*
 * Checks that the JSON readers refuse text nested too deeply and that the dispatch program
 * survives such input. The first test calls the three readers directly around the limit; the
 * second sends whole command lines and checks the answers, the time and the memory.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "framework/record_json.h"
#include "dispatch_run.h"
#include "framework/json.h"

namespace quirel {
namespace {

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonNesting, EveryStrictReaderRefusesTextNestedPastTheLimit) {
  struct Case {
    std::string text;
    bool accepted;
  };
  // The limit is 512 levels: 512 arrays pass, 513 do not, and an object around 512 arrays makes
  // 513 as well.
  const Case cases[] = {
      {nested_arrays(kJsonNestingLimit), true},
      {nested_arrays(kJsonNestingLimit + 1), false},
      {"{\"a\":" + nested_arrays(kJsonNestingLimit) + "}", false},
      // Brackets inside strings, escaped quotes among them, are not nesting.
      {"[\"" + std::string(100000, '[') + "\\\"" + std::string(1000, '{') + "\"]", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    auto strict = parse_json(c.text);
    auto ordered = parse_ordered_json(c.text);
    auto record = parse_record_json(c.text);
    EXPECT_EQ(strict.ok(), c.accepted);
    EXPECT_EQ(ordered.ok(), c.accepted);
    EXPECT_EQ(record.ok(), c.accepted);
    if (!c.accepted) {
      EXPECT_NE(strict.error().find("nesting deeper than 512 levels"), std::string::npos);
    }
  }
}

TEST(JsonNesting, DeeplyNestedCommandCallIsAnsweredWithAnErrorAndTheNextCallStillWorks) {
  std::string deep = nested_arrays(200000);
  const std::string next = "{\"cmd\":\"no_such_command\"}\n";
  // Both deep calls must get the same refusal, though the second names an unknown command: the
  // text is refused before the command is looked up.
  std::string input = "{\"cmd\":\"save_settings\",\"args\":{\"settings\":" + deep + "}}\n" +
                      "{\"cmd\":\"no_such_command\",\"args\":{\"x\":" + deep + "}}\n" + next;
  auto run = testing::run_dispatch(input);
  EXPECT_TRUE(testing::answered_about_as_quickly(run, next));
  EXPECT_LT(run.peak_rss_mib, testing::kDispatchMemoryBoundMib);
  const std::string refusal = "{\"err\":\"expected {\\\"cmd\\\": name, \\\"args\\\": {...}}\"}\n";
  const std::string not_found = "{\"err\":\"Command no_such_command not found\"}\n";
  // A missing line break gives npos, and adding one wraps it to 0, so the comparisons below fail
  // without substr throwing.
  auto second = run.output.find('\n') + 1;
  auto third = run.output.find('\n', second) + 1;
  EXPECT_EQ(run.output.substr(0, second), refusal) << run.output.substr(0, 200);
  EXPECT_EQ(run.output.substr(second, third - second), refusal);
  EXPECT_EQ(run.output.substr(third), not_found);
}

}  // namespace
}  // namespace quirel
