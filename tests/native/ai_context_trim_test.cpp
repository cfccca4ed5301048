/*
 * Checks the steps that shrink tool output for a chat model: replacing old results in the message
 * list, cutting one result by rules that depend on the tool's name, and wording the pointer to a
 * saved copy. Nearly all the checks are tables of an input with its exact expected text, so a
 * changed limit or marker shows up as a string mismatch. The small builders make both the inputs
 * and the expected pieces, and differ mainly in whether the last line ends with a newline.
 */
#include "ai/context_trim.h"

#include <gtest/gtest.h>

namespace quirel {
namespace {

// Each line ends with a newline, the last one too, as a tool's raw output would.
std::string numbered_lines(int count, const std::string& stem = "line ") {
  std::string text;
  for (int i = 1; i <= count; ++i) text += stem + std::to_string(i) + "\n";
  return text;
}

// Both bounds are inclusive and there is no final newline, because in a cut text the marker's own
// line breaks follow the last kept line.
std::string joined_lines(int from, int to, const std::string& stem = "line ") {
  std::string text;
  for (int i = from; i <= to; ++i) text += (i > from ? "\n" : "") + stem + std::to_string(i);
  return text;
}

// The size is repeated in the call id, so a test can tell that a result whose content was replaced
// still answers the same call.
ChatMessage tool_result(size_t size) {
  return ChatMessage{"tool", std::string(size, 'r'), std::nullopt, "call-" + std::to_string(size)};
}

TEST(MicroCompact, OnlyTheLastThreeToolResultsStayWhole) {
  struct Case {
    const char* name;
    std::vector<size_t> sizes;
    std::vector<bool> omitted;
  };
  // With four results only the oldest lies outside the last three. In the third row the first two
  // results do, and they fix the size limit: 200 bytes stay, 201 are replaced.
  const Case cases[] = {
      {"four of 300 bytes", {300, 300, 300, 300}, {true, false, false, false}},
      {"three stay as they are", {300, 300, 300}, {false, false, false}},
      {"200 bytes are never replaced", {200, 201, 300, 300, 300}, {false, true, false, false, false}},
  };
  for (const auto& c : cases) {
    std::vector<ChatMessage> messages{{"system", "rules", std::nullopt, std::nullopt}};
    for (size_t size : c.sizes) {
      messages.push_back({"assistant", std::nullopt, std::nullopt, std::nullopt});
      messages.push_back(tool_result(size));
    }
    micro_compact(messages);
    EXPECT_EQ(messages[0].content, "rules");
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      // Index 0 is the system message and each size adds an assistant message and then its result,
      // so result i sits at 2 + 2i: the second one (i = 1) is message 4.
      const auto& result = messages[2 + 2 * i];
      EXPECT_EQ(result.content == std::string(kOmittedToolResult), c.omitted[i]) << c.name << " #" << i;
      EXPECT_EQ(result.tool_call_id, "call-" + std::to_string(c.sizes[i])) << c.name;
    }
  }
  // At 53 bytes the placeholder is shorter than any result it may replace, since those exceed 200
  // bytes.
  EXPECT_EQ(kOmittedToolResult.size(), 53u);
}

TEST(SmartTruncate, ByToolKind) {
  // Eleven lines in four blocks. Keeping three blocks takes 8 lines and leaves 3: a blank one, the
  // path and its match. The 8 in the expected summary equals the number of non-blank lines, paths
  // included.
  std::string blocks = "/a.rs\n1: x\n\n/b.rs\n2: y\n\n/c.rs\n3: z\n\n/d.rs\n4: w\n";
  std::string two_blocks = "File: a\n1\nFile: b\n2\n";
  std::string long_listing = numbered_lines(40, "entry ");
  struct Case {
    const char* name;
    std::string output;
    const char* tool;
    std::string text;
    std::string summary;
  };
  // Line cuts start above 35 lines and keep 20 at the head and 10 at the tail, so 36 lines lose 6.
  // The CRLF case has 2 + 40 lines: the head is a, b and 1 to 18, and 42 - 30 = 12 are dropped. A
  // directory listing keeps only its first 30 entries.
  const Case cases[] = {
      {"read_file of 35 lines stays whole", numbered_lines(35), "read_file", numbered_lines(35), ""},
      {"read_file of 36 lines", numbered_lines(36), "read_file",
       joined_lines(1, 20) + "\n\n... [6 lines omitted] ...\n\n" + joined_lines(27, 36), ""},
      {"run_python with CRLF lines", "a\r\nb\r\n" + numbered_lines(40), "run_python",
       "a\nb\n" + joined_lines(1, 18) + "\n\n... [12 lines omitted] ...\n\n" + joined_lines(31, 40), ""},
      {"list_directory of 40 entries", long_listing, "list_directory",
       joined_lines(1, 30, "entry ") + "\n\n... [10 more entries] ...", "Directory has 40 entries."},
      {"list_directory of 35 entries", numbered_lines(35), "list_directory", numbered_lines(35), ""},
      {"grep_files keeps three blocks", blocks, "grep_files",
       "/a.rs\n1: x\n\n/b.rs\n2: y\n\n/c.rs\n3: z\n\n... [3 more lines with additional matches] ...",
       "Found ~8 matches."},
      {"search_knowledge of two blocks has no cut point", two_blocks, "search_knowledge", two_blocks,
       "Found results across 4 lines."},
      {"any other tool", std::string(2001, 'o'), "mcp__x__y",
       std::string(1500, 'o') + "\n\n[... 1 chars omitted ...]\n\n" + std::string(500, 'o'), ""},
  };
  for (const auto& c : cases) {
    auto truncated = smart_truncate(c.output, c.tool);
    EXPECT_EQ(truncated.text, c.text) << c.name;
    EXPECT_EQ(truncated.summary, c.summary) << c.name;
  }
  // The 34 newlines make exactly 35 lines, so the line rule leaves this text alone. For read_file
  // no byte limit applies either, and all 105000 bytes come back.
  std::string huge_lines(35 * 3000, 'x');
  for (size_t i = 1; i < 35; ++i) huge_lines[i * 3000] = '\n';
  EXPECT_EQ(smart_truncate(huge_lines, "read_file").text, huge_lines);
  // A script's output is cut by bytes as well: one long line, or long lines
  // among the head and tail that the line cut keeps.
  std::string long_tail = numbered_lines(40) + std::string(40000, 'z');
  for (const auto& output : {std::string(16 * 1024 * 1024, 'y'), huge_lines, long_tail}) {
    auto kept = smart_truncate(output, "run_python").text;
    // The byte cut keeps 1500 + 500 bytes, which leaves fewer than 100 for the marker between
    // them.
    EXPECT_LT(kept.size(), 2100u);
    EXPECT_NE(kept.find(" chars omitted ...]"), std::string::npos);
    EXPECT_TRUE(kept.ends_with(std::string(500, output.back())));
  }
}

TEST(DefaultTruncate, KeepsHeadAndTailOnCharacterBoundaries) {
  struct Case {
    const char* name;
    std::string output;
    std::string text;
  };
  // The cut at byte 1500 falls inside the two-byte character at 1499, and the tail start at 2602 -
  // 500 = 2102 falls inside the three-byte one at 2101. Both cuts move away from the kept text's
  // broken character, so 2 + 600 + 3 = 605 is dropped; the marker says chars but counts bytes.
  std::string split = std::string(1499, 'h') + "\xC3\xA9" + std::string(600, 'm') + "\xE6\x97\xA5" +
                      std::string(498, 't');
  const Case cases[] = {
      {"2000 bytes", std::string(2000, 'a'), std::string(2000, 'a')},
      {"2001 bytes", std::string(2001, 'a'),
       std::string(1500, 'a') + "\n\n[... 1 chars omitted ...]\n\n" + std::string(500, 'a')},
      {"split characters widen the gap", split,
       std::string(1499, 'h') + "\n\n[... 605 chars omitted ...]\n\n" + std::string(498, 't')},
  };
  for (const auto& c : cases) {
    auto truncated = default_truncate(c.output);
    EXPECT_EQ(truncated.text, c.text) << c.name;
    EXPECT_EQ(truncated.summary, "") << c.name;
  }
}

TEST(DecayToolHint, ByToolKind) {
  struct Case {
    const char* tool;
    size_t size;
    const char* summary;
    const char* hint;
  };
  // Sizes are divided by 1024 and rounded, with halves going to the even number: 33280 is 32.5 and
  // prints 32, 34304 is 33.5 and prints 34. The read_file and fallback rows show hints that do not
  // use the summary, and an empty summary leaves no leading space.
  const Case cases[] = {
      {"read_file", 40000, "", "Full file content saved to /c/f.txt. Use read_file to re-read specific sections."},
      {"grep_files", 40000, "Found ~3 matches.", "Found ~3 matches. Full results in /c/f.txt."},
      {"list_directory", 40000, "Directory has 40 entries.", "Directory has 40 entries. Full listing in /c/f.txt."},
      {"search_knowledge", 40000, "", "Full search results in /c/f.txt."},
      {"run_python", 40960, "", "Python output was 40KB. Full output in /c/f.txt."},
      {"fetch_url", 33280, "", "Fetched content was 32KB. Full content in /c/f.txt."},
      {"web_search", 34304, "", "Fetched content was 34KB. Full content in /c/f.txt."},
      {"other", 50000, "ignored", "Large result (49KB) saved to /c/f.txt."},
  };
  for (const auto& c : cases) EXPECT_EQ(decay_tool_hint(c.tool, "/c/f.txt", c.size, c.summary), c.hint) << c.tool;
}

}  // namespace
}  // namespace quirel
