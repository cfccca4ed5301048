// What the MCP suites share: configurations of the real servers from npm
// (tests/mcp-peers, installed by scripts/install-deps.sh) and of the fixture
// server made with the protocol's SDK, and the process ids a fixture records.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/credential_store.h"
#include "mcp/config.h"

namespace quirel::testing {

inline SecretFields memory_secrets(std::shared_ptr<CredentialStore> store = std::make_shared<MemoryCredentialStore>()) {
  return SecretFields(std::move(store), nullptr);
}

inline std::filesystem::path mcp_peers_dir() { return std::filesystem::path(QUIREL_SOURCE_DIR) / "tests/mcp-peers"; }

inline mcp::McpServerConfig node_server(std::string id, std::vector<std::string> args) {
  mcp::McpServerConfig config;
  config.id = id;
  config.name = std::move(id);
  config.command = "node";
  config.args = std::move(args);
  return config;
}

// The fixture in one of its modes; with a pid file, every start of it is
// recorded there.
inline mcp::McpServerConfig fixture_server(std::string id, std::vector<std::string> mode,
                                           const std::filesystem::path& pid_file = {}) {
  std::vector<std::string> args{(mcp_peers_dir() / "fixture-server.mjs").string()};
  args.insert(args.end(), mode.begin(), mode.end());
  auto config = node_server(std::move(id), std::move(args));
  if (!pid_file.empty()) config.env["FIXTURE_PID_FILE"] = pid_file.string();
  return config;
}

inline mcp::McpServerConfig everything_server(std::string id) {
  return node_server(std::move(id),
                     {(mcp_peers_dir() / "node_modules/@modelcontextprotocol/server-everything/dist/index.js").string(),
                      "stdio"});
}

inline mcp::McpServerConfig filesystem_server(std::string id, const std::filesystem::path& root) {
  return node_server(std::move(id),
                     {(mcp_peers_dir() / "node_modules/@modelcontextprotocol/server-filesystem/dist/index.js").string(),
                      root.string()});
}

inline std::vector<pid_t> recorded_pids(const std::filesystem::path& pid_file) {
  std::vector<pid_t> pids;
  std::ifstream in(pid_file);
  for (pid_t pid; in >> pid;) pids.push_back(pid);
  return pids;
}

// Whether the process is gone (reaped, or never ours).
inline bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0; }

inline bool eventually(const std::function<bool()>& check, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace quirel::testing
