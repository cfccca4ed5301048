// What the suites of the assistant's workspace tools share: an application
// with the built-in tools registered and a temporary workspace, and calls
// through the registry as the chat turn makes them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ai/tool_registry/registry.h"
#include "chat_test_support.h"

namespace quirel::testing {

class ToolsTest : public ::testing::Test {
 protected:
  ToolsTest() { register_builtin_tools(chat.tools()); }

  ToolContext context_in(std::string workspace) const {
    return ToolContext{std::move(workspace), chat.app(), AiConfig{}, chat.app().state<MemoryStoreState>().store};
  }

  ToolOutcome call_in(std::string workspace, std::string_view tool, Json arguments) const {
    return chat.tools().execute(tool, std::move(arguments), context_in(std::move(workspace)));
  }
  ToolOutcome call(std::string_view tool, Json arguments) const { return call_in(ws(), tool, std::move(arguments)); }

  // The ToolResult of a call; a ToolError fails the test.
  ToolResult result_in(std::string workspace, std::string_view tool, Json arguments) const {
    auto outcome = call_in(std::move(workspace), tool, std::move(arguments));
    if (auto* error = std::get_if<ToolError>(&outcome)) {
      ADD_FAILURE() << tool << " failed: " << error->display();
      return {};
    }
    return std::get<ToolResult>(outcome);
  }
  ToolResult result(std::string_view tool, Json arguments) const { return result_in(ws(), tool, std::move(arguments)); }

  std::string ws() const { return workspace.path().string(); }
  static std::string denied(std::string_view path) {
    return "Access denied: path '" + std::string(path) + "' is outside the current workspace.";
  }

  TempDir workspace;
  ChatApp chat;
};

}  // namespace quirel::testing
