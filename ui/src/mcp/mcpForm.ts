// The add-server form of the MCP page: its fields, the five templates and
// the configuration the form sends.
import type { McpServerConfig } from "../platform/nativeApi";

export type McpTransport = "stdio" | "http";

export interface McpForm {
  name: string;
  transport: McpTransport;
  command: string;
  args: string;
  env: string;
  url: string;
}

export const EMPTY_MCP_FORM: McpForm = { name: "", transport: "stdio", command: "", args: "", env: "", url: "" };

export interface McpServerTemplate {
  name: string;
  command: string;
  args: string;
  transport: McpTransport;
  env: string;
}

export const MCP_TEMPLATES: McpServerTemplate[] = [
  { name: "Filesystem", command: "npx", args: "-y @modelcontextprotocol/server-filesystem /path", transport: "stdio", env: "" },
  {
    name: "Brave Search",
    command: "npx",
    args: "-y @modelcontextprotocol/server-brave-search",
    transport: "stdio",
    env: "BRAVE_API_KEY=your-key",
  },
  {
    name: "GitHub",
    command: "npx",
    args: "-y @modelcontextprotocol/server-github",
    transport: "stdio",
    env: "GITHUB_PERSONAL_ACCESS_TOKEN=your-token",
  },
  { name: "SQLite", command: "npx", args: "-y @modelcontextprotocol/server-sqlite /path/to/db.sqlite", transport: "stdio", env: "" },
  { name: "Memory", command: "npx", args: "-y @modelcontextprotocol/server-memory", transport: "stdio", env: "" },
];

export function applyTemplate(form: McpForm, template: McpServerTemplate): McpForm {
  const { name, command, args, env, transport } = template;
  return { ...form, name, command, args, env, transport, url: "" };
}

// KEY=VALUE lines; a line without "=" or starting with it is ignored, a
// later key wins.
export function parseEnv(text: string): Record<string, string> {
  const env: Record<string, string> = {};
  for (const line of text.split("\n")) {
    const at = line.indexOf("=");
    if (at < 1) continue;
    env[line.slice(0, at).trim()] = line.slice(at + 1).trim();
  }
  return env;
}

export function serverId(name: string): string {
  return name.trim().toLowerCase().replace(/\s+/g, "-");
}

// The configuration to add, or null while a required field is empty.
export function configFromForm(form: McpForm): McpServerConfig | null {
  const name = form.name.trim();
  const stdio = form.transport === "stdio";
  if (name === "" || (stdio && form.command.trim() === "") || (!stdio && form.url.trim() === "")) return null;
  const args = form.args.trim();
  const config: McpServerConfig = {
    id: serverId(name),
    name,
    command: stdio ? form.command.trim() : "",
    args: stdio && args !== "" ? args.split(/\s+/) : [],
    env: parseEnv(form.env),
    enabled: true,
    transport: form.transport,
  };
  if (!stdio) config.url = form.url.trim();
  return config;
}

// How long ago a server was last in contact, or null when it never was.
export function contactAge(lastSeen: number | null, nowSeconds: number): { key: "mcp.secondsAgo" | "mcp.minutesAgo"; n: number } | null {
  if (!lastSeen) return null;
  const seconds = nowSeconds - lastSeen;
  if (seconds < 60) return { key: "mcp.secondsAgo", n: seconds };
  return { key: "mcp.minutesAgo", n: Math.floor(seconds / 60) };
}
