import { describe, expect, it } from "vitest";
import { applyTemplate, configFromForm, contactAge, EMPTY_MCP_FORM, MCP_TEMPLATES, parseEnv, type McpForm } from "./mcpForm";

const form = (fields: Partial<McpForm>): McpForm => ({ ...EMPTY_MCP_FORM, ...fields });

describe("the add-server form", () => {
  it("makes the id from the trimmed name and keeps the inner blanks in the name", () => {
    const config = configFromForm(form({ name: "  My  Files ", command: " node ", args: "  a.js   /tmp  " }));
    expect(config).toEqual({
      id: "my-files",
      name: "My  Files",
      command: "node",
      args: ["a.js", "/tmp"],
      env: {},
      enabled: true,
      transport: "stdio",
    });
    expect(Object.keys(config!)).toEqual(["id", "name", "command", "args", "env", "enabled", "transport"]);
  });

  it("sends the Brave Search template unchanged as its configuration", () => {
    const brave = MCP_TEMPLATES.find((template) => template.name === "Brave Search")!;
    expect(configFromForm(applyTemplate(form({ url: "http://x" }), brave))).toEqual({
      id: "brave-search",
      name: "Brave Search",
      command: "npx",
      args: ["-y", "@modelcontextprotocol/server-brave-search"],
      env: { BRAVE_API_KEY: "your-key" },
      enabled: true,
      transport: "stdio",
    });
    expect(MCP_TEMPLATES.map((template) => template.name)).toEqual(["Filesystem", "Brave Search", "GitHub", "SQLite", "Memory"]);
  });

  it("sends nothing while a required field is empty, and only the url under http", () => {
    expect(configFromForm(form({ name: " ", command: "npx" }))).toBeNull();
    expect(configFromForm(form({ name: "a", command: "  " }))).toBeNull();
    expect(configFromForm(form({ name: "a", transport: "http", command: "npx", url: " " }))).toBeNull();
    expect(configFromForm(form({ name: "Web", transport: "http", command: "npx", args: "x", url: " http://127.0.0.1:8 " }))).toEqual({
      id: "web",
      name: "Web",
      command: "",
      args: [],
      env: {},
      enabled: true,
      transport: "http",
      url: "http://127.0.0.1:8",
    });
  });

  it.each([
    ["A=1\nB = two words \n", { A: "1", B: "two words" }],
    ["=x\nno equals\n\nK=a=b", { K: "a=b" }],
    ["K=1\nK=2", { K: "2" }],
  ])("reads the env text %j", (text, env) => {
    expect(parseEnv(text)).toEqual(env);
  });

  it.each([
    [null, null],
    [0, null],
    [1000 - 59, { key: "mcp.secondsAgo", n: 59 }],
    [1000 - 60, { key: "mcp.minutesAgo", n: 1 }],
    [1000 - 125 * 60 - 30, { key: "mcp.minutesAgo", n: 125 }],
  ])("tells the age of last contact %j", (lastSeen, age) => {
    expect(contactAge(lastSeen, 1000)).toEqual(age);
  });
});
