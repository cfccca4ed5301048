/*
 * Converts MCP server configurations to and from JSON. to_json writes every field in a fixed
 * order, while the JsonReader specializations read them back and report the first mismatch found.
 * The transport's two spellings appear both in transport_name and in its reader, and have to stay
 * the same in both for a written configuration to be readable again.
 */
#include "mcp/config.h"

#include <fmt/format.h>

#include "framework/record_json.h"

namespace quirel::mcp {

std::string transport_name(McpTransportType type) { return type == McpTransportType::http ? "http" : "stdio"; }

OrderedJson to_json(const McpServerConfig& config) {
  OrderedJson env = OrderedJson::object();
  for (const auto& [key, value] : config.env) env[key] = value;
  return OrderedJson{{"id", config.id},
                     {"name", config.name},
                     {"command", config.command},
                     {"args", config.args},
                     {"env", std::move(env)},
                     {"enabled", config.enabled},
                     {"transport", transport_name(config.transport)},
                     {"url", config.url ? OrderedJson(*config.url) : OrderedJson(nullptr)}};
}

}  // namespace quirel::mcp

namespace quirel {

namespace {

Mismatch read_env(const Json& object, std::map<std::string, std::string>& out) {
  auto field = object.find("env");
  // A missing "env" is no mismatch and leaves the map as it was.
  if (field == object.end()) return std::nullopt;
  return read_json_map(*field, out);
}

}  // namespace

Mismatch JsonReader<mcp::McpTransportType>::read(const Json& value, mcp::McpTransportType& out) {
  std::string text;
  if (auto mismatch = JsonReader<std::string>::read(value, text)) return mismatch;
  if (text == "stdio") {
    out = mcp::McpTransportType::stdio;
  } else if (text == "http") {
    out = mcp::McpTransportType::http;
  } else {
    // The comparison is exact, so "HTTP" is refused as well; `out` keeps its earlier value then.
    return fmt::format("unknown variant `{}`, expected `stdio` or `http`", text);
  }
  return std::nullopt;
}

Mismatch JsonReader<mcp::McpServerConfig>::read(const Json& value, mcp::McpServerConfig& out) {
  auto mismatch = FieldReader(value, "struct McpServerConfig")
                      .required("id", out.id)
                      .required("name", out.name)
                      .if_present("command", out.command)
                      .if_present("args", out.args)
                      .result();
  // The fields are read in two groups with env between them, because env has its own reader. A bad
  // "args" is thus reported before a bad "env", and that before a bad "transport".
  if (!mismatch) mismatch = read_env(value, out.env);
  if (mismatch) return mismatch;
  return FieldReader(value, "struct McpServerConfig")
      .if_present("enabled", out.enabled)
      .if_present("transport", out.transport)
      .with_default("url", out.url)
      .result();
}

}  // namespace quirel
