// The assistant's API keys in the credential store: a settings file an older
// version wrote with the keys in clear is read, a save in the AI settings
// dialog moves the keys into the test's keyring and out of the file, and the
// chat turns go on sending the key, also after a restart.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, mkdtemp, readFile, realpath, rm, stat, writeFile } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { promisify } from "node:util";
import { By, Key, until } from "selenium-webdriver";
import { chatInput, dataDir, openAssistantPanel, startApp, waitFor } from "./harness.mjs";

const sse = (chunk) => `data: ${JSON.stringify(chunk)}\n\n`;
const lookup = async (id, name) => (await promisify(execFile)("secret-tool", ["lookup", "kind", "ai-key", "id", id, "name", name])).stdout;

function chatService() {
  const authorizations = [];
  const server = createServer((request, response) => {
    request.resume();
    request.on("end", () => {
      authorizations.push(request.headers.authorization);
      response.writeHead(200, { "Content-Type": "text/event-stream" });
      response.end(sse({ choices: [{ delta: { content: `answer ${authorizations.length}` } }] }) + "data: [DONE]\n\n");
    });
  });
  return { server, authorizations };
}

describe("the assistant's API keys", { timeout: 180_000 }, () => {
  let root;
  let home;
  let workspace;
  let service;
  let url;
  let app;
  const settingsFile = () => path.join(dataDir(home), "ai-config.json");

  const launch = async () => {
    app = await startApp({ home, args: [workspace] });
    await openAssistantPanel(app.driver);
  };
  const turn = async (text) => {
    const { driver } = app;
    const count = service.authorizations.length;
    await (await chatInput(driver)).sendKeys(text, Key.ENTER);
    await waitFor(async () => service.authorizations.length > count, "the chat request", 30_000);
    await waitFor(async () => (await driver.findElements(By.css(".ai-send-btn"))).length === 1, "the end of the turn", 30_000);
    return service.authorizations.at(-1);
  };

  before(async () => {
    root = await realpath(await mkdtemp(path.join(tmpdir(), "quirel-keys-")));
    home = path.join(root, "home");
    workspace = path.join(root, "ws");
    await mkdir(workspace, { recursive: true });
    service = chatService();
    await new Promise((resolve) => service.server.listen(0, "127.0.0.1", resolve));
    url = `http://127.0.0.1:${service.server.address().port}/v1`;
    await mkdir(path.dirname(settingsFile()), { recursive: true });
    await writeFile(
      settingsFile(),
      JSON.stringify({
        api_url: url,
        api_key: "sk-clear",
        model: "key-model",
        temperature: 0.5,
        max_tokens: 256,
        search_api_key: "sk-search",
        search_provider: "brave",
        provider_keys: { [url]: "sk-clear" },
      }),
      { mode: 0o600 },
    );
    await launch();
  });
  after(async () => {
    await app?.stop();
    service?.server.close();
    if (root) await rm(root, { recursive: true, force: true });
  });

  it("reads a key written in clear", async () => {
    assert.equal(await turn("first"), "Bearer sk-clear");
  });

  it("moves the keys into the keyring at the next save in the settings dialog", async () => {
    const { driver } = app;
    await (await driver.findElement(By.css("button[aria-label='More actions']"))).click();
    await (await driver.findElement(By.xpath("//button[@role='menuitem'][normalize-space()='Model Settings']"))).click();
    await driver.wait(until.elementLocated(By.css("[role=dialog][aria-label='AI Model Config']")), 5000);
    await (await driver.findElement(By.xpath("//button[normalize-space()='Save']"))).click();
    await waitFor(async () => (await driver.findElements(By.css("[role=dialog]"))).length === 0, "the dialog to close");

    const text = await readFile(settingsFile(), "utf8");
    for (const key of ["sk-clear", "sk-search"]) assert.doesNotMatch(text, new RegExp(key));
    const stored = JSON.parse(text);
    assert.equal(stored.model, "key-model");
    assert.deepEqual(stored.provider_keys, { [url]: "" });
    assert.equal((await stat(settingsFile())).mode & 0o777, 0o600);
    assert.equal(await lookup("settings", "api_key"), "sk-clear");
    assert.equal(await lookup("settings", "search_api_key"), "sk-search");
    assert.equal(await lookup("provider", url), "sk-clear");

    assert.equal(await turn("after the save"), "Bearer sk-clear");
  });

  it("joins the key back from the keyring after a restart", async () => {
    await app.stop();
    await launch();
    assert.equal(await turn("after the restart"), "Bearer sk-clear");
  });
});
