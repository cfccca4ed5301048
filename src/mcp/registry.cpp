/*
 * Keeps the configured servers, their clients and their last errors in step, and turns that state
 * into rows for display. Start, restart, add and the health check all go through connect_server,
 * which joins the stored secrets, starts a client and records either the client or the error.
 * Configuration changes end in save_configs, which also needs the secrets joined. The methods
 * share their maps and lock nothing themselves, so callers must hold the lock around the registry.
 */
#include "mcp/registry.h"

#include <algorithm>
#include <chrono>

#include "framework/clock.h"
#include "framework/utf8.h"

namespace quirel::mcp {

namespace {

// Names the variables, never a value.
std::string unread_secrets_text(const std::set<std::string>& names) {
  std::string text = std::string(kStoreUnavailableText) + "; not read: ";
  bool first = true;
  for (const auto& name : names) {
    text += (first ? "" : ", ") + name;
    first = false;
  }
  return text;
}

// A clock before 1970 gives a negative count, and -1 cast to uint64_t would become
// 18446744073709551615; such times count as 0.
uint64_t unix_now() { return static_cast<uint64_t>(std::max<int64_t>(0, unix_seconds(now()))); }

}  // namespace

OrderedJson to_json(const McpToolCallLog& entry) {
  return OrderedJson{{"timestamp", entry.timestamp}, {"server_id", entry.server_id},
                     {"tool_name", entry.tool_name}, {"arguments", entry.arguments},
                     {"result", entry.result},       {"duration_ms", entry.duration_ms},
                     {"is_error", entry.is_error}};
}

OrderedJson to_json(const McpServerStatus& status) {
  return OrderedJson{{"id", status.id},
                     {"name", status.name},
                     {"connected", status.connected},
                     {"tool_count", status.tool_count},
                     {"error", status.error ? OrderedJson(*status.error) : OrderedJson(nullptr)},
                     {"transport", status.transport},
                     {"last_seen", status.last_seen ? OrderedJson(*status.last_seen) : OrderedJson(nullptr)}};
}

OrderedJson to_json(const McpToolInfo& info) {
  return OrderedJson{{"server_id", info.server_id},
                     {"server_name", info.server_name},
                     {"name", info.name},
                     {"description", info.description},
                     {"input_schema", OrderedJson(info.input_schema)}};
}

// Members are initialised in the order the class declares them, so file_ must stay declared before
// configs_, which is loaded through it.
McpRegistry::McpRegistry(McpConfigFile file, McpLimits limits)
    : file_(std::move(file)), limits_(limits), configs_(file_.load()) {}

void McpRegistry::join_secrets() {
  // One pass per registry; variables that fail in it are retried server by server in
  // reread_unknown_secrets.
  if (secrets_joined_) return;
  for (auto& config : configs_) {
    auto unknown = file_.read_secrets(config);
    if (!unknown.empty()) unknown_secrets_[config.id] = std::move(unknown);
  }
  secrets_joined_ = true;
}

void McpRegistry::reread_unknown_secrets(const std::string& id) {
  auto unknown = unknown_secrets_.find(id);
  if (unknown == unknown_secrets_.end()) return;
  auto config = std::find_if(configs_.begin(), configs_.end(), [&](const auto& held) { return held.id == id; });
  if (config == configs_.end()) return;
  // The answer replaces the old set: if A and B were unread and A now reads, {B} remains. An empty
  // set must leave the map, since statuses reports an error for any entry.
  unknown->second = file_.read_secrets(*config, &unknown->second);
  if (unknown->second.empty()) unknown_secrets_.erase(unknown);
}

void McpRegistry::save_configs() {
  // Until the join, configs_ holds the values as the file has them, and saving those would hand
  // the store empty strings for its secrets.
  join_secrets();
  file_.save(configs_, unknown_secrets_);
}

// The pointer leads into configs_ and holds only until that vector changes; null when no server
// has the id.
const McpServerConfig* McpRegistry::find_config(const std::string& id) const {
  auto found = std::find_if(configs_.begin(), configs_.end(), [&](const auto& config) { return config.id == id; });
  return found == configs_.end() ? nullptr : &*found;
}

Status McpRegistry::connect_server(const std::string& id) {
  join_secrets();
  reread_unknown_secrets(id);
  const auto* found = find_config(id);
  if (!found) return fail("Server '" + id + "' not found");
  // A value the store could not give and that this run never knew is left
  // out rather than set empty.
  McpServerConfig config = *found;
  if (auto unread = unknown_secrets_.find(id); unread != unknown_secrets_.end()) {
    for (const auto& name : unread->second) {
      // operator[] adds a missing name as empty and the erase takes it out again; a value held in
      // memory is kept and passed on.
      if (config.env[name].empty()) config.env.erase(name);
    }
  }
  // On failure a client already in clients_ stays there; restart_server and health_check drop
  // theirs beforehand.
  auto client = McpClient::connect(config, limits_);
  if (!client) {
    errors_[id] = client.error();
    return std::move(client).take_error();
  }
  errors_.erase(id);
  last_seen_[id] = unix_now();
  // A client already there is dropped, which kills its process.
  clients_[id] = std::move(client).value();
  return ok();
}

void McpRegistry::connect_all_enabled() {
  std::vector<std::string> ids;
  for (const auto& config : configs_) {
    if (config.enabled) ids.push_back(config.id);
  }
  for (const auto& id : ids) (void)connect_server(id);
}

Status McpRegistry::add_server(McpServerConfig config) {
  // The join must precede the push_back: afterwards it would run the values just typed through the
  // store read as well.
  join_secrets();
  std::vector<McpServerConfig> replaced;
  for (const auto& existing : configs_) {
    if (existing.id == config.id) replaced.push_back(existing);
  }
  std::erase_if(configs_, [&](const auto& existing) { return existing.id == config.id; });
  // The user typed every value of the new configuration.
  unknown_secrets_.erase(config.id);
  bool enabled = config.enabled;
  std::string id = config.id;
  configs_.push_back(std::move(config));
  save_configs();
  // Old secrets go only after the save has dealt with the new ones, and only for variables the new
  // configuration lacks.
  for (const auto& old : replaced) file_.forget_secrets(old, &configs_.back());
  if (!enabled) return ok();
  return connect_server(id);
}

void McpRegistry::drop_client(const std::string& id) {
  auto found = clients_.find(id);
  if (found == clients_.end()) return;
  // The client is moved out so that its entry is gone before disconnect runs. `id` may refer to
  // the key of that entry, as it does in disconnect_all, so it must not be used after the erase.
  auto client = std::move(found->second);
  clients_.erase(found);
  client->disconnect();
}

Status McpRegistry::restart_server(const std::string& id) {
  drop_client(id);
  errors_.erase(id);
  return connect_server(id);
}

void McpRegistry::remove_server(const std::string& id) {
  drop_client(id);
  join_secrets();
  for (const auto& config : configs_) {
    // forget_secrets takes the variable names from the configuration, so this has to come before
    // the erase below.
    if (config.id == id) file_.forget_secrets(config);
  }
  std::erase_if(configs_, [&](const auto& config) { return config.id == id; });
  unknown_secrets_.erase(id);
  errors_.erase(id);
  last_seen_.erase(id);
  save_configs();
}

std::vector<std::pair<std::string, McpToolDef>> McpRegistry::all_tools() const {
  std::vector<std::pair<std::string, McpToolDef>> tools;
  for (const auto& [id, client] : clients_) {
    for (const auto& tool : client->tools()) tools.emplace_back(id, tool);
  }
  return tools;
}

Result<McpToolResult> McpRegistry::call_tool(const std::string& server_id, const std::string& tool_name,
                                             const Json& arguments) {
  auto started = std::chrono::steady_clock::now();
  std::string arguments_text = dump_compact(arguments);
  auto client = clients_.find(server_id);
  if (client == clients_.end()) return fail("Server '" + server_id + "' not connected");

  auto outcome = client->second->call_tool(tool_name, arguments);
  last_seen_[server_id] = unix_now();
  McpToolCallLog entry;
  entry.timestamp = unix_now();
  entry.server_id = server_id;
  entry.tool_name = tool_name;
  entry.arguments = truncate_str(arguments_text, kToolLogTextLimit);
  entry.duration_ms = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  if (outcome) {
    entry.result = truncate_str(outcome->joined_text(), kToolLogTextLimit);
    // A tool can answer and still flag its answer as an error: the log then marks an error while
    // the caller gets a successful Result.
    entry.is_error = outcome->flagged_error();
  } else {
    entry.result = outcome.error();
    entry.is_error = true;
  }
  append_log(std::move(entry));
  return outcome;
}

// New entries go to the back and the oldest leaves at the front: the 101st call pushes out the
// first.
void McpRegistry::append_log(McpToolCallLog entry) {
  tool_logs_.push_back(std::move(entry));
  while (tool_logs_.size() > kToolLogCapacity) tool_logs_.pop_front();
}

void McpRegistry::health_check() {
  std::vector<std::string> dead;
  // Ids are collected first, because drop_client erases from clients_ and would invalidate this
  // loop's iterator.
  for (auto& [id, client] : clients_) {
    if (!client->is_alive()) dead.push_back(id);
  }
  // A server that fails to reconnect is no longer in clients_, so later checks pass it by until
  // something else connects it; statuses shows its error.
  for (const auto& id : dead) {
    drop_client(id);
    (void)connect_server(id);
  }
}

void McpRegistry::disconnect_all() {
  while (!clients_.empty()) drop_client(clients_.begin()->first);
}

std::vector<McpServerStatus> McpRegistry::statuses() const {
  std::vector<McpServerStatus> rows;
  for (const auto& config : configs_) {
    McpServerStatus row;
    row.id = config.id;
    row.name = config.name;
    if (auto client = clients_.find(config.id); client != clients_.end()) {
      // Connected means that a client is held: a process that died since the last health check
      // still shows as connected.
      row.connected = true;
      row.tool_count = client->second->tools().size();
    }
    if (auto error = errors_.find(config.id); error != errors_.end()) {
      row.error = error->second;
    } else if (auto unread = unknown_secrets_.find(config.id); unread != unknown_secrets_.end()) {
      row.error = unread_secrets_text(unread->second);
    }
    row.transport = transport_name(config.transport);
    if (auto seen = last_seen_.find(config.id); seen != last_seen_.end()) row.last_seen = seen->second;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<McpToolInfo> McpRegistry::tool_infos() const {
  std::vector<McpToolInfo> rows;
  for (auto& [server_id, tool] : all_tools()) {
    const auto* config = find_config(server_id);
    rows.push_back(McpToolInfo{server_id, config ? config->name : "", tool.name, tool.description, tool.input_schema});
  }
  return rows;
}

}  // namespace quirel::mcp
