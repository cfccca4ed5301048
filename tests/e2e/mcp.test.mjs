// MCP servers in the real window: the file-system and "everything" servers
// from npm connect at start and a chat turn calls a tool of each through its
// bridge name; a server added on the settings page from a template, with an
// environment value, shows connected with its tool count, restarts and is
// removed; the tool-call log opens from the chat footer.
import assert from "node:assert/strict";
import { execFile, execFileSync, spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import { promisify } from "node:util";
import { By, Key } from "selenium-webdriver";
import { chatInput, dataDir, openAssistantPanel, startApp, waitFor } from "./harness.mjs";

const runTool = promisify(execFile);

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const PEERS = path.join(REPO, "tests/mcp-peers");
const ARTIFACTS = path.join(REPO, "tests/e2e/.artifacts");
const MODEL = "tiny-model";
const READ_TOOL = "mcp__files__read_text_file";
const ECHO_TOOL = "mcp__everything__echo";

const sse = (chunk) => `data: ${JSON.stringify(chunk)}\n\n`;
const delta = (content) => sse({ choices: [{ delta: { content } }] });

// A chat service that asks for one tool of each MCP server, then answers
// with what the tools gave back.
function chatService(workspace) {
  const seen = { requests: [] };
  const server = createServer((request, response) => {
    let body = "";
    request.on("data", (piece) => (body += piece));
    request.on("end", () => {
      const json = JSON.parse(body);
      seen.requests.push(json);
      response.writeHead(200, { "Content-Type": "text/event-stream" });
      const results = json.messages.filter((m) => m.role === "tool");
      if (results.length > 0) {
        response.end(delta(`Tools said: ${results.map((m) => m.content).join(" | ")}`) + "data: [DONE]\n\n");
        return;
      }
      const calls = [
        { index: 0, id: "call_read", type: "function", function: { name: READ_TOOL, arguments: JSON.stringify({ path: path.join(workspace, "a.md") }) } },
        { index: 1, id: "call_echo", type: "function", function: { name: ECHO_TOOL, arguments: '{"message":"from the chat"}' } },
      ];
      response.end(
        sse({ choices: [{ delta: { tool_calls: calls } }] }) + sse({ choices: [{ delta: {}, finish_reason: "tool_calls" }] }) + "data: [DONE]\n\n",
      );
    });
  });
  return { server, seen };
}

const secretsOnBus = async () =>
  (
    await runTool("dbus-send", ["--session", "--dest=org.freedesktop.DBus", "--print-reply", "/org/freedesktop/DBus",
      "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"])
  ).stdout.includes("true");

// A throw-away Secret Service on the session bus (gnome-keyring unlocked by
// a random password, its files in a scratch folder), unless one runs already.
async function startKeyring() {
  if (await secretsOnBus()) return { stop: async () => {} };
  const scratch = await mkdtemp(path.join(tmpdir(), "quirel-keyring-"));
  await mkdir(path.join(scratch, "data"), { recursive: true });
  await mkdir(path.join(scratch, "run"), { mode: 0o700 });
  const env = { ...process.env, HOME: scratch, XDG_DATA_HOME: path.join(scratch, "data"), XDG_RUNTIME_DIR: path.join(scratch, "run") };
  const daemon = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], { env, stdio: ["pipe", "ignore", "ignore"] });
  daemon.stdin.end(randomBytes(18).toString("base64"));
  await waitFor(secretsOnBus, "the Secret Service", 10_000);
  return {
    stop: async () => {
      daemon.kill();
      await rm(scratch, { recursive: true, force: true });
    },
  };
}

// The machine may be busy: every wait of the suite allows 20 s.
const wait = (check, what, timeout = 20_000) => waitFor(check, what, timeout);

const storedSecret = async (id, name) => (await runTool("secret-tool", ["lookup", "kind", "mcp-env", "id", id, "name", name])).stdout;

const node = (script, ...args) => ({ command: process.execPath, args: [script, ...args] });
const serverEntry = (id, name, launch) => ({ id, name, ...launch, env: {}, enabled: true, transport: "stdio", url: null });

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

describe("MCP servers", { timeout: 240_000 }, () => {
  let workspace;
  let home;
  let service;
  let keyring;
  let app;
  let driver;
  const appData = () => dataDir(home);

  const css = (selector) => driver.findElement(By.css(selector));
  const all = (selector) => driver.findElements(By.css(selector));
  const texts = async (selector) => Promise.all((await all(selector)).map((element) => element.getAttribute("textContent")));
  const button = (label) => driver.findElement(By.xpath(`//button[normalize-space()='${label}' or @aria-label='${label}']`));
  const field = (label) => driver.findElement(By.xpath(`//label[span[normalize-space()='${label}']]//*[self::input or self::textarea or self::select]`));
  const toast = (message) => wait(async () => (await texts(".toast-item")).includes(message), `the toast "${message}"`);
  const rowText = (id) => css(`[data-server-id='${id}']`).then((row) => row.getAttribute("textContent"));
  const rowButton = (id, label) => driver.findElement(By.xpath(`//*[@data-server-id='${id}']//button[normalize-space()='${label}']`));
  const openSettingsPage = async () => {
    await button("Settings").click();
    await button("MCP").click();
  };
  const closeDialog = () => css("[role=dialog] button[aria-label=Close]").then((close) => close.click());
  // The X display's picture (WebDriver's own screenshot stalls under Xvfb
  // here); a look for the eye, not part of any check.
  const shoot = async (name) => {
    await mkdir(ARTIFACTS, { recursive: true });
    await new Promise((resolve) => setTimeout(resolve, 300));
    try {
      await writeFile(path.join(ARTIFACTS, `${name}.xwd`), execFileSync("xwd", ["-root", "-silent"], { maxBuffer: 64 << 20 }));
    } catch {
      // no xwd on this machine
    }
  };
  const chooseTheme = async (label) => {
    await button("Settings").click();
    await button("Appearance").click();
    await button(label).click();
    await closeDialog();
  };

  before(async () => {
    workspace = await mkdtemp(path.join(tmpdir(), "quirel-mcp-ws-"));
    await writeFile(path.join(workspace, "a.md"), "# Alpha notes\n");
    home = await mkdtemp(path.join(tmpdir(), "quirel-mcp-home-"));
    service = chatService(workspace);
    await new Promise((resolve) => service.server.listen(0, "127.0.0.1", resolve));
    await mkdir(appData(), { recursive: true });
    await writeFile(
      path.join(appData(), "mcp-servers.json"),
      JSON.stringify([
        serverEntry("files", "Files", node(path.join(PEERS, "node_modules/@modelcontextprotocol/server-filesystem/dist/index.js"), workspace)),
        serverEntry("everything", "Everything", node(path.join(PEERS, "node_modules/@modelcontextprotocol/server-everything/dist/index.js"), "stdio")),
      ]),
    );
    const url = `http://127.0.0.1:${service.server.address().port}/v1`;
    await writeFile(
      path.join(appData(), "ai-config.json"),
      JSON.stringify({ api_url: url, api_key: "sk-e2e", model: MODEL, temperature: 0.7, max_tokens: 1024 }),
    );
    keyring = await startKeyring();
    app = await startApp({ args: [workspace], home });
    driver = app.driver;
  });
  after(async () => {
    await app?.stop();
    await keyring?.stop();
    service?.server.close();
    for (const folder of [workspace, home]) if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("connects the configured servers at start and lists them with their tool counts", async () => {
    await openSettingsPage();
    // The page loads once per opening; reopen until the start-up task has tried both.
    await wait(async () => {
      const connected = (await rowText("files")).match(/\d+ tools/) && (await rowText("everything")).match(/\d+ tools/);
      if (!connected) {
        await closeDialog();
        await openSettingsPage();
      }
      return connected;
    }, "both servers connected", 60_000);
    assert.match(await rowText("files"), /^Files stdio\d+ tools · \d+s ago/);
    await closeDialog();
  });

  it("answers a chat turn that calls a tool of each server through its bridge name", async () => {
    await openAssistantPanel(driver, 20_000);
    const input = await chatInput(driver);
    await input.sendKeys("use both servers", Key.ENTER);
    await wait(async () => (await texts(".ai-bubble-assistant")).some((t) => t.startsWith("Tools said:")), "the answer after the tools", 60_000);
    const offered = service.seen.requests[0].tools.map((tool) => tool.function.name);
    assert.ok(offered.includes(READ_TOOL) && offered.includes(ECHO_TOOL), offered.join(", "));
    const answer = (await texts(".ai-bubble-assistant")).find((t) => t.startsWith("Tools said:"));
    assert.equal(answer, "Tools said: # Alpha notes\n | Echo: from the chat");
  });

  it("opens the tool-call log from the chat footer, newest call first", async () => {
    await button("Tool Logs").click();
    await wait(async () => (await all(".mcp-log-row")).length === 2, "two logged calls");
    assert.deepEqual(await texts(".mcp-log-tool"), ["echo", "read_text_file"]);
    assert.deepEqual(await texts(".mcp-log-server"), ["everything", "files"]);
    await (await all(".mcp-log-row button")).at(-1).click();
    assert.equal(await css(".mcp-log-result").getAttribute("textContent"), "# Alpha notes\n");
    await closeDialog();
    for (const theme of ["GitHub", "Minimal", "Dark"]) {
      await chooseTheme(theme);
      await button("Tool Logs").click();
      const expand = await wait(async () => (await all(".mcp-log-row button")).at(-1), "the logged calls");
      await expand.click();
      await shoot(`mcp-log-${theme.toLowerCase()}`);
      await closeDialog();
    }
    await chooseTheme("GitHub");
  });

  it("adds a server from a template with an environment value, restarts it and removes it", async () => {
    const pidFile = path.join(home, "fixture-pids");
    await openSettingsPage();
    await button("+ Add Server").click();
    await (await field("From template")).click();
    await driver.findElement(By.xpath("//option[normalize-space()='Filesystem']")).click();
    assert.equal(await (await field("Name")).getAttribute("value"), "Filesystem");
    const replace = async (label, text) => {
      const element = await field(label);
      await element.sendKeys(Key.chord(Key.CONTROL, "a"), Key.BACK_SPACE);
      await element.sendKeys(text);
    };
    await replace("Name", "My Fixture");
    await replace("Command", process.execPath);
    await replace("Args", `${path.join(PEERS, "fixture-server.mjs")} steady`);
    await replace("Env (KEY=VALUE, one per line)", `FIXTURE_PID_FILE=${pidFile}`);
    await button("Add").click();
    await toast("MCP server added");
    assert.match(await rowText("my-fixture"), /^My Fixture stdio4 tools/);
    // The value is in the keyring, not in the file, and reached the server.
    const saved = JSON.parse(await readFile(path.join(appData(), "mcp-servers.json"), "utf8"));
    assert.deepEqual(saved.at(-1).args, [path.join(PEERS, "fixture-server.mjs"), "steady"]);
    assert.deepEqual(saved.at(-1).env, { FIXTURE_PID_FILE: "" });
    assert.equal(await storedSecret("my-fixture", "FIXTURE_PID_FILE"), pidFile);
    const firstPid = Number((await readFile(pidFile, "utf8")).trim().split("\n").at(-1));

    for (const theme of ["GitHub", "Minimal", "Dark"]) {
      await button("Appearance").click();
      await button(theme).click();
      await button("MCP").click();
      await shoot(`mcp-settings-${theme.toLowerCase()}`);
    }
    await button("Appearance").click();
    await button("GitHub").click();
    await button("MCP").click();

    await rowButton("my-fixture", "Restart").click();
    await wait(async () => (await readFile(pidFile, "utf8")).trim().split("\n").length === 2, "a second start");
    assert.ok(!alive(firstPid), "the restart ended the first process");
    assert.match(await rowText("my-fixture"), /4 tools/);
    const secondPid = Number((await readFile(pidFile, "utf8")).trim().split("\n").at(-1));

    await rowButton("my-fixture", "✕").click();
    await wait(async () => (await all("[data-server-id='my-fixture']")).length === 0, "the row to go");
    assert.ok(!alive(secondPid), "removal ended the process");
    const after = JSON.parse(await readFile(path.join(appData(), "mcp-servers.json"), "utf8"));
    assert.deepEqual(after.map((entry) => entry.id), ["files", "everything"]);
    await assert.rejects(storedSecret("my-fixture", "FIXTURE_PID_FILE"), "removal forgets the stored value");
    await closeDialog();
  });
});
