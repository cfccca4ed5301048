/*
 * Sends calls through command_dispatcher to a small table of commands and checks the answers and
 * the exact error texts. The fixture registers handlers that read their arguments through Args and
 * then return either the reader's error or a JSON value. Its call method passes a callback that
 * stores the result, waits for the tasks to finish and hands the answer to the test. Commands
 * registered with sync and with async take the same route through it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "framework/app_handle.h"
#include "shell/command_table.h"

namespace quirel {
namespace {

// A command that answers JSON null still has a value, one holding null; value is empty only when
// the command failed or no answer came.
struct Answer {
  std::optional<OrderedJson> value;
  std::string error;
};

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() : app_(std::make_shared<AppServices>()) {
    // Handlers read all their arguments before asking failed(), so a bad one does not stop the
    // reads after it, and args keeps the first error. What the reads returned may be used only
    // after that check.
    table_.sync("read_file_lines", [](Args& args, const AppHandle&) -> CommandResult {
      auto path = args.get<std::string>("path");
      auto line = args.get<uint32_t>("line");
      auto context = args.optional<uint32_t>("context");
      if (args.failed()) return args.error();
      return OrderedJson{{"path", path}, {"line", line}, {"context", context ? OrderedJson(*context) : nullptr}};
    });
    table_.sync("pty_resize", [](Args& args, const AppHandle&) -> CommandResult {
      // The values are dropped: this command exists for the errors of its key and number checks.
      args.get<std::string>("sessionId");
      args.get<uint16_t>("cols");
      args.get<uint16_t>("rows");
      if (args.failed()) return args.error();
      return OrderedJson(nullptr);
    });
    table_.sync("write_file", [](Args& args, const AppHandle&) -> CommandResult {
      auto contents = args.get<Bytes>("contents");
      if (args.failed()) return args.error();
      return OrderedJson(contents.size());
    });
    table_.sync("save_settings", [](Args& args, const AppHandle&) -> CommandResult {
      auto settings = args.get<Json>("settings");
      if (args.failed()) return args.error();
      return OrderedJson(settings);
    });
    table_.async("slow_echo", [](Args& args, const AppHandle&) -> CommandResult {
      auto text = args.get<std::string>("text");
      if (args.failed()) return args.error();
      return OrderedJson(text);
    });
  }

  // Gives nullopt when the dispatcher does not know the name, and otherwise an Answer with either
  // the value or the error filled in.
  std::optional<Answer> call(const std::string& name, const Json& args) {
    Answer answer;
    bool known = command_dispatcher(table_, app_, name, Args(name, args), [&](CommandResult result) {
      if (result) {
        answer.value = result.value();
      } else {
        answer.error = result.error();
      }
    });
    // The callback writes into the local answer by reference, so the tasks must be done before
    // this function reads it or returns.
    app_.tasks().wait_idle();
    if (!known) return std::nullopt;
    return answer;
  }

  CommandTable table_;
  AppHandle app_;
};

TEST_F(DispatcherTest, ArgumentErrorsCarryTheReaderTexts) {
  // The texts separate a wrong type from a wrong value: 1.5 and "3" are invalid types for an
  // integer, while -1 and 70000 are integers outside the range, u16 ending at 65535. In the last
  // row cols is bad as well, but sessionId is read first and its error is the one reported.
  struct Case {
    const char* command;
    Json args;
    const char* error;
  } cases[] = {
      {"read_file_lines", {{"line", 3}}, "command read_file_lines missing required key path"},
      {"read_file_lines", {{"path", nullptr}, {"line", 3}},
       "invalid args `path` for command `read_file_lines`: invalid type: null, expected a string"},
      {"read_file_lines", {{"path", "/a"}, {"line", 3}, {"context", -1}},
       "invalid args `context` for command `read_file_lines`: invalid value: integer `-1`, expected u32"},
      {"read_file_lines", {{"path", "/a"}, {"line", "3"}},
       "invalid args `line` for command `read_file_lines`: invalid type: string \"3\", expected u32"},
      {"pty_resize", {{"sessionId", "s"}, {"cols", 70000}, {"rows", 24}},
       "invalid args `cols` for command `pty_resize`: invalid value: integer `70000`, expected u16"},
      {"pty_resize", {{"sessionId", "s"}, {"cols", -1}, {"rows", 24}},
       "invalid args `cols` for command `pty_resize`: invalid value: integer `-1`, expected u16"},
      {"pty_resize", {{"sessionId", "s"}, {"cols", 1.5}, {"rows", 24}},
       "invalid args `cols` for command `pty_resize`: invalid type: floating point `1.5`, expected u16"},
      {"write_file", {{"contents", {1, 256}}},
       "invalid args `contents` for command `write_file`: invalid value: integer `256`, expected u8"},
      // The first unreadable argument in table order wins.
      {"pty_resize", {{"cols", "x"}}, "command pty_resize missing required key sessionId"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.command, c.args);
    ASSERT_TRUE(answer) << c.command;
    EXPECT_FALSE(answer->value) << c.error;
    EXPECT_EQ(answer->error, c.error);
  }
}

TEST_F(DispatcherTest, OptionalKeysMayBeMissingOrNullAndAnyJsonIsAccepted) {
  // A missing context and a null one must look the same to the handler, which echoes null for
  // both.
  for (const Json& args : {Json{{"path", "/a"}, {"line", 1}}, Json{{"path", "/a"}, {"line", 1}, {"context", nullptr}}}) {
    auto answer = call("read_file_lines", args);
    ASSERT_TRUE(answer && answer->value);
    EXPECT_TRUE((*answer->value)["context"].is_null());
  }
  for (const Json& settings : {Json::array({1, 2}), Json(5), Json(nullptr), Json{{"theme", "dark"}}}) {
    // The extra key is there to show that arguments no handler asks for are passed over without an
    // error.
    auto answer = call("save_settings", {{"settings", settings}, {"ignored", true}});
    ASSERT_TRUE(answer && answer->value);
    // Converted to Json first, so that the comparison does not depend on the order of keys.
    EXPECT_EQ(Json(*answer->value), settings);
  }
}

// A difference in case or a trailing space makes the name unknown. The dispatcher then reports
// false, and the text for the caller comes separately from command_not_found.
TEST_F(DispatcherTest, NamesAreMatchedExactly) {
  EXPECT_FALSE(call("Read_File_Lines", {{"path", "/a"}, {"line", 1}}));
  EXPECT_FALSE(call("read_file_lines ", {{"path", "/a"}, {"line", 1}}));
  EXPECT_EQ(command_not_found("Read_File_Lines"), "Command Read_File_Lines not found");
}

TEST_F(DispatcherTest, AsynchronousCommandsAnswerFromTheirTask) {
  auto answer = call("slow_echo", {{"text", "hi"}});
  ASSERT_TRUE(answer && answer->value);
  EXPECT_EQ(*answer->value, "hi");
  // A bad argument inside a task comes back through the same callback as a result would.
  answer = call("slow_echo", Json::object());
  EXPECT_EQ(answer->error, "command slow_echo missing required key text");
}

// A call that carries raw bytes has no keys to look up, so reading one gives an error of its own,
// not the one for a missing key.
TEST_F(DispatcherTest, ABytesPayloadCannotFillAKey) {
  std::string error;
  command_dispatcher(table_, app_, "slow_echo", Args::bytes_payload("slow_echo"),
                     [&](CommandResult result) { error = result.error(); });
  app_.tasks().wait_idle();
  EXPECT_EQ(error, "command slow_echo expected a value for key text but the IPC call used a bytes payload");
}

}  // namespace
}  // namespace quirel
