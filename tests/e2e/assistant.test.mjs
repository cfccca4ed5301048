// The chat interface in the real window against a chat-completions stand-in
// on 127.0.0.1: configuring and testing the service, a streamed answer, a
// tool round, stopping a slow answer, archiving and restoring a chat, and the
// consent to the model's risky shell commands.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { promisify } from "node:util";
import { By, Key, until } from "selenium-webdriver";
import { chatInput, dataDir, openAssistantPanel, startApp, waitFor } from "./harness.mjs";

const MODEL = "tiny-model";

const sse = (chunk) => `data: ${JSON.stringify(chunk)}\n\n`;
const delta = (content) => sse({ choices: [{ delta: { content } }] });
const toolCall = (name, args) =>
  sse({ choices: [{ delta: { tool_calls: [{ index: 0, id: "call_1", type: "function", function: { name, arguments: JSON.stringify(args) } }] } }] }) +
  sse({ choices: [{ delta: {}, finish_reason: "tool_calls" }] }) +
  "data: [DONE]\n\n";

// Answers a streamed turn by the last user message; a turn that already has
// a tool result gets the closing answer of its tool round.
function chatService() {
  const seen = { requests: [], slowClosed: false };
  const server = createServer((request, response) => {
    let body = "";
    request.on("data", (piece) => (body += piece));
    request.on("end", () => {
      const json = JSON.parse(body);
      seen.requests.push({ url: request.url, authorization: request.headers.authorization, body: json });
      if (!json.stream) {
        response.writeHead(200, { "Content-Type": "application/json" });
        response.end(JSON.stringify({ choices: [{ message: { role: "assistant", content: "ok" } }] }));
        return;
      }
      response.writeHead(200, { "Content-Type": "text/event-stream" });
      const messages = json.messages;
      const last = messages.filter((m) => m.role === "user").at(-1)?.content ?? "";
      if (messages.at(-1).role === "tool") {
        response.end(delta("Done with ") + delta("tool") + "data: [DONE]\n\n");
      } else if (last === "use a tool") {
        response.end(toolCall("read_file", { path: "a.md" }));
      } else if (last.startsWith("shell: ")) {
        response.end(toolCall("run_shell", { command: last.slice("shell: ".length) }));
      } else if (last === "slow") {
        response.write(delta("Thinking"));
        const ticker = setInterval(() => response.write(delta(".")), 300);
        const stop = setTimeout(() => response.end("data: [DONE]\n\n"), 20_000);
        response.on("close", () => {
          clearInterval(ticker);
          clearTimeout(stop);
          seen.slowClosed = true;
        });
      } else {
        response.end(delta("Hel") + delta("lo ") + delta("there") + "data: [DONE]\n\n");
      }
    });
  });
  return { server, seen };
}

// Records what the page asks of the host and every security-policy violation.
const WATCH_PAGE = `
  window.__requests = [];
  window.__violations = [];
  window.addEventListener("message", (e) => e.data && e.data.quirelIpcRequest && window.__requests.push(e.data.quirelIpcRequest));
  document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.violatedDirective + " " + e.blockedURI));`;

describe("chat interface", { timeout: 120_000 }, () => {
  let workspace;
  let service;
  let app;
  let driver;

  const css = (selector) => driver.findElement(By.css(selector));
  const all = (selector) => driver.findElements(By.css(selector));
  // textContent: WebKit's WebDriver reads clipped one-line texts as empty.
  const texts = async (selector) => Promise.all((await all(selector)).map((element) => element.getAttribute("textContent")));
  const button = (label) => driver.findElement(By.xpath(`//button[normalize-space()='${label}' or @aria-label='${label}']`));
  const field = (label) => driver.findElement(By.xpath(`//label[span[normalize-space()='${label}']]//input`));
  const toast = (message) => waitFor(async () => (await texts(".toast-item")).includes(message), `the toast "${message}"`);
  const replace = async (element, text) => {
    await element.sendKeys(Key.chord(Key.CONTROL, "a"), Key.BACK_SPACE);
    await element.sendKeys(text);
  };
  const send = async (text) => chatInput(driver).then((input) => input.sendKeys(text, Key.ENTER));
  const idle = () => waitFor(async () => (await all(".ai-send-btn")).length === 1, "the end of the turn");
  const requests = (cmd) => driver.executeScript("return window.__requests.filter((r) => r.cmd === arguments[0])", cmd);

  before(async () => {
    workspace = await mkdtemp(path.join(tmpdir(), "quirel-chat-"));
    await writeFile(path.join(workspace, "a.md"), "# A\n");
    service = chatService();
    await new Promise((resolve) => service.server.listen(0, "127.0.0.1", resolve));
    app = await startApp({ args: [workspace] });
    driver = app.driver;
    await driver.executeScript(WATCH_PAGE);
  });
  after(async () => {
    await app?.stop();
    service?.server.close();
    if (workspace) await rm(workspace, { recursive: true, force: true });
  });

  it("opens the panel, configures the service, tests the connection and saves", async () => {
    await openAssistantPanel(driver);
    await button("Configure AI Model").click();
    await driver.wait(until.elementLocated(By.css("[role=dialog][aria-label='AI Model Config']")), 3000);

    const url = `http://127.0.0.1:${service.server.address().port}/v1/`;
    assert.equal(await field("API URL").getAttribute("value"), "https://api.openai.com/v1");
    await button("Custom").click();
    assert.equal(await field("API URL").getAttribute("value"), "");
    await (await field("API URL")).sendKeys(url);
    await replace(await field("API Key"), "sk-e2e");
    await replace(await field("Model Name"), MODEL);
    await button("Test Connection").click();
    await toast(`Connection successful (${MODEL})`);
    const test = service.seen.requests.at(-1);
    assert.equal(test.url, "/v1/chat/completions");
    assert.equal(test.authorization, "Bearer sk-e2e");
    assert.deepEqual(test.body, { max_tokens: 16, messages: [{ content: "Hi", role: "user" }], model: MODEL });

    await button("Save").click();
    await toast("Config saved");
    assert.equal((await all("[role=dialog]")).length, 0);
    const stored = JSON.parse(await readFile(path.join(dataDir(app.home), "ai-config.json"), "utf8"));
    assert.equal(stored.api_url, url);
    // The key went to the credential store; the file keeps its address.
    assert.equal(stored.api_key, "");
    assert.deepEqual(stored.provider_keys, { [url]: "" });
    const lookup = (...attributes) => promisify(execFile)("secret-tool", ["lookup", "kind", "ai-key", ...attributes]);
    assert.equal((await lookup("id", "settings", "name", "api_key")).stdout, "sk-e2e");
    assert.equal((await lookup("id", "provider", "name", url)).stdout, "sk-e2e");
    assert.equal(await css(".ai-model-btn").getAttribute("textContent"), `${MODEL} ▾`);
  });

  it("streams an answer into the panel", async () => {
    await send("hello");
    await waitFor(async () => (await texts(".ai-bubble-assistant")).includes("Hello there"), "the streamed answer");
    await idle();
    assert.equal(service.seen.requests.at(-1).authorization, "Bearer sk-e2e");
    const turn = service.seen.requests.at(-1).body;
    assert.equal(turn.model, MODEL);
    assert.equal(turn.messages.at(-1).content, "hello");
    assert.match(turn.messages[0].content, new RegExp(`Current working directory: ${workspace.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}\\.`));
  });

  it("shows a tool card for a tool call and its result, then the rest of the answer", async () => {
    await send("use a tool");
    await waitFor(async () => (await texts(".ai-bubble-assistant")).includes("Done with tool"), "the answer after the tool");
    await idle();
    assert.deepEqual(await texts(".ai-tool-name"), ["read_file", "read_file"]);
    assert.deepEqual(await texts(".ai-tool-badge"), ["run", "result"]);
  });

  it("stops a slow answer", async () => {
    await send("slow");
    await waitFor(async () => (await texts(".ai-bubble-assistant")).some((t) => t.startsWith("Thinking")), "the slow answer");
    await css(".ai-stop-btn").click();
    await idle();
    await waitFor(async () => service.seen.slowClosed, "the service to see the turn go", 5000);
  });

  it("archives a chat on New Chat and restores it from the history", async () => {
    await button("New Chat").click();
    await waitFor(async () => (await all(".ai-bubble")).length === 0, "an empty conversation");
    await button("More actions").click();
    await button("Chat History").click();
    const rows = await texts(".ai-history-title");
    assert.deepEqual(rows, ["hello"]);
    await css(".ai-history-open").click();
    await waitFor(async () => (await texts(".ai-bubble-assistant")).includes("Hello there"), "the restored chat");
    const archived = await driver.executeScript("return JSON.parse(localStorage.getItem('quirel-ai-sessions')).length");
    assert.equal(archived, 1);
  });

  it("archives the current chat, every message of it, when another is opened from the history", async () => {
    const stored = (key) => driver.executeScript("return JSON.parse(localStorage.getItem(arguments[0]))", key);
    const openHistory = async () => {
      await button("More actions").click();
      await button("Chat History").click();
      return texts(".ai-history-title");
    };
    // The chat restored above is in the history as it is: a new chat adds no copy of it.
    await button("New Chat").click();
    await waitFor(async () => (await all(".ai-bubble")).length === 0, "an empty conversation");
    await send("second chat");
    await waitFor(async () => (await all(".ai-bubble-assistant")).length === 1, "the answer");
    await idle();
    const second = await stored("quirel-ai-history");
    assert.deepEqual(second.map((message) => message.content.length > 0), [true, true]);

    assert.deepEqual(await openHistory(), ["hello"]);
    await css(".ai-history-open").click();
    await waitFor(async () => (await texts(".ai-bubble-user")).includes("use a tool"), "the first chat");
    const sessions = await stored("quirel-ai-sessions");
    assert.deepEqual(sessions.map((chat) => chat.title), ["second chat", "hello"]);
    assert.deepEqual(sessions[0].messages, second);
    assert.deepEqual(await openHistory(), ["second chat", "hello"]);
    await (await all(".ai-history-open"))[0].click();
    await waitFor(async () => (await texts(".ai-bubble-user")).includes("second chat"), "the second chat back");
    // The first chat, opened and left as it was, is not archived twice.
    assert.deepEqual((await stored("quirel-ai-sessions")).map((chat) => chat.title), ["second chat", "hello"]);
  });

  it("runs a risky command of the model only after the user allows it", async () => {
    const consentShown = () => driver.wait(until.elementLocated(By.css(".shell-confirm-command")), 8000);
    const toolResult = (turn) => turn.body.messages.filter((m) => m.role === "tool").at(-1)?.content;
    const moved = path.join(workspace, "moved.md");

    await send("shell: mv a.md moved.md");
    assert.equal(await (await consentShown()).getText(), "mv a.md moved.md");
    await button("Deny").click();
    await idle();
    assert.match(toolResult(service.seen.requests.at(-1)), /denied/i);
    await assert.rejects(readFile(moved));
    assert.equal(await readFile(path.join(workspace, "a.md"), "utf8"), "# A\n");

    // A second request while the first waits: the dialog shows the newer one,
    // and only that one runs.
    await send("shell: touch first.txt");
    await consentShown();
    const [chat] = await requests("ai_chat");
    const second = app.invoke("ai_chat", {
      ...chat.args,
      sessionId: "second-session",
      messages: [{ role: "user", content: "shell: touch second.txt" }],
    });
    await waitFor(
      async () => (await texts(".shell-confirm-command")).includes("touch second.txt"),
      "the second request in the dialog",
    );
    await button("Allow").click();
    assert.equal((await second).ok, true);
    await idle();
    await readFile(path.join(workspace, "second.txt"));
    await assert.rejects(readFile(path.join(workspace, "first.txt")));
    assert.equal((await all("[role=dialog]")).length, 0);
  });

  it("opened no connection from the page", async () => {
    assert.deepEqual(await driver.executeScript("return window.__violations"), []);
  });
});
