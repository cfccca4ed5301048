/*
 * Drives the consent question for a shell command from both ends. ask_shell_consent waits on a
 * thread of its own, while the test reads the request id from the shell-confirm event and answers
 * through the shell_confirm_response command. The id ties an answer to its question. Events are
 * counted from the start of a test, so the second question is awaited with shown(2).
 */
#include "ai/chat/shell_confirm.h"

#include <gtest/gtest.h>

#include <future>

#include "chat_test_support.h"
#include "shell/command_table.h"
#include "shell/commands/chat_commands.h"

namespace quirel {
namespace {

using namespace std::chrono_literals;
using testing::ChatApp;

class ChatShellConfirm : public ::testing::Test {
 protected:
  ChatShellConfirm() { register_chat_commands(table_); }

  std::future<Status> ask(std::string command, std::chrono::milliseconds limit = 5s) {
    // Asking blocks until there is an answer, so it cannot run on the test's thread. The future
    // waits in its destructor, which keeps the fixture alive until the call has returned.
    return std::async(std::launch::async, [this, command, limit] { return ask_shell_consent(chat_.app(), command, limit); });
  }

  // The request id of the n-th "shell-confirm" event, once it has gone out.
  std::string shown(size_t n = 1) {
    auto event = chat_.events().wait_for("shell-confirm", n);
    // Records the failure and goes on with an empty id, instead of dereferencing a missing event.
    EXPECT_TRUE(event);
    return event ? event->payload["request_id"].get<std::string>() : "";
  }

  CommandResult respond(const Json& args) {
    std::optional<CommandResult> answer;
    command_dispatcher(table_, chat_.app(), "shell_confirm_response", Args("shell_confirm_response", args),
                       [&](CommandResult result) { answer = std::move(result); });
    // The callback writes to the local answer by reference, so the tasks must be finished before
    // this method reads it and returns.
    chat_.app().tasks().wait_idle();
    return answer.value_or(fail("no answer"));
  }

  ChatApp chat_;
  CommandTable table_;
};

TEST_F(ChatShellConfirm, OnlyTheAnswerToTheRequestShownCounts) {
  auto approved = ask("rm -rf build");
  std::string id = shown();
  EXPECT_EQ(chat_.events().all()[0].payload, (Json{{"command", "rm -rf build"}, {"request_id", id}}));
  // A foreign id is accepted without an error but settles nothing, as the wait below shows.
  EXPECT_EQ(*respond(Json{{"requestId", "some-other-request"}, {"approved", true}}), nullptr);
  EXPECT_EQ(approved.wait_for(100ms), std::future_status::timeout);
  EXPECT_EQ(*respond(Json{{"requestId", id}, {"approved", true}}), nullptr);
  EXPECT_TRUE(approved.get().ok());

  auto denied = ask("git push --force");
  EXPECT_EQ(*respond(Json{{"requestId", shown(2)}, {"approved", false}}), nullptr);
  auto outcome = denied.get();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "Command denied by user.");

  EXPECT_EQ(*respond(Json{{"requestId", id}, {"approved", true}}), nullptr);
  auto missing = respond(Json{{"approved", true}});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("requestId"), std::string::npos) << missing.error();
}

TEST_F(ChatShellConfirm, ALateAnswerFindsNothingPending) {
  auto timed_out = ask("make install", 50ms);
  std::string id = shown();
  // Waits for the timeout first, so the approval that follows is certain to be late.
  auto outcome = timed_out.get();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "Command confirmation timed out (60s). Command not executed.");
  EXPECT_EQ(*respond(Json{{"requestId", id}, {"approved", true}}), nullptr);

  auto next = ask("make clean");
  std::string next_id = shown(2);
  EXPECT_NE(next_id, id);
  EXPECT_TRUE(respond(Json{{"requestId", next_id}, {"approved", true}}).ok());
  EXPECT_TRUE(next.get().ok());
}

TEST_F(ChatShellConfirm, ANewRequestClosesThePendingOne) {
  auto first = ask("first");
  // Waiting for the first event before asking again fixes which request is the older one.
  std::string first_id = shown();
  auto second = ask("second");
  std::string second_id = shown(2);
  auto closed = first.get();
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error(), "Confirmation channel closed unexpectedly.");
  EXPECT_TRUE(respond(Json{{"requestId", first_id}, {"approved", true}}).ok());
  // The approval for the closed request must not carry over to the one now pending.
  EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout);
  EXPECT_TRUE(respond(Json{{"requestId", second_id}, {"approved", true}}).ok());
  EXPECT_TRUE(second.get().ok());
}

}  // namespace
}  // namespace quirel
