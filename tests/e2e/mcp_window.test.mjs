// MCP servers and the window's life: nothing the app started outlives it,
// however it is asked to end; a server added in the window is offered to the
// assistant at the next chat turn; the settings dialog keeps every control
// reachable with many servers and the add form open, down to the minimum
// window size.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, it } from "node:test";
import { By, Key } from "selenium-webdriver";
import { appProcess, chatInput, dataDir, openAssistantPanel, pressOnWindow, startApp, waitFor } from "./harness.mjs";
import { captureDisplay } from "./screenshot.mjs";

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const FIXTURE = path.join(REPO, "tests/mcp-peers/fixture-server.mjs");
const wait = (check, what, timeout = 30_000) => waitFor(check, what, timeout);
// A button by its text or label, once the page shows it: the settings dialog
// and its tabs come a moment after the click that asks for them.
const buttonOf = (driver, label) =>
  wait(() => driver.findElement(By.xpath(`//button[normalize-space()='${label}' or @aria-label='${label}']`)), `the button ${label}`);

const fixtureEntry = (id, mode, extra = {}) => ({
  id,
  name: id,
  command: process.execPath,
  args: [FIXTURE, mode],
  env: {},
  enabled: true,
  transport: "stdio",
  url: null,
  ...extra,
});

async function homeWith(servers, files = {}) {
  const home = await mkdtemp(path.join(tmpdir(), "quirel-mcp-window-"));
  const data = dataDir(home);
  await mkdir(data, { recursive: true });
  await writeFile(path.join(data, "mcp-servers.json"), JSON.stringify(servers));
  for (const [name, text] of Object.entries(files)) await writeFile(path.join(data, name), text);
  return home;
}

const alive = (pid) => existsSync(`/proc/${pid}`);

const pidsIn = async (file) =>
  (await readFile(file, "utf8").catch(() => ""))
    .split("\n")
    .filter(Boolean)
    .map(Number);

describe("MCP servers and the window", { timeout: 300_000 }, () => {
  const homes = [];
  after(async () => {
    for (const home of homes) await rm(home, { recursive: true, force: true });
  });

  for (const way of ["Ctrl+Q", "SIGTERM"]) {
    it(`leaves no server running after ${way}, also one that ignores the end of its input`, async () => {
      const pidFile = path.join(tmpdir(), `quirel-lingering-${process.pid}-${way}`);
      const home = await homeWith([fixtureEntry("lingering", "lingering", { env: { FIXTURE_PID_FILE: pidFile } })]);
      homes.push(home);
      const app = await startApp({ home });
      try {
        const [server] = await wait(async () => {
          const pids = await pidsIn(pidFile);
          return pids.length > 0 && pids;
        }, "the server to start");
        const appPid = Number(await appProcess(home));
        // The window is mapped and its page ready before a key goes to it.
        await wait(() => app.driver.findElement(By.xpath("//button[@aria-label='Settings' or normalize-space()='Settings']")).then(() => true, () => false), "the top bar");
        if (way === "Ctrl+Q") {
          // The window is gone before the key's release reaches it, which
          // xdotool reports as an error; the app's end below is the check.
          await pressOnWindow(home, "ctrl+q").catch(() => {});
        } else {
          process.kill(appPid, "SIGTERM");
        }
        await wait(async () => !alive(appPid), "the app to end", 20_000);
        assert.equal(alive(server), false, `server ${server} outlived the app`);
      } finally {
        await app.stop();
        await rm(pidFile, { force: true });
      }
    });
  }

  it("offers a server added in the window to the assistant at the next turn", async () => {
    const requests = [];
    const service = createServer((request, response) => {
      let body = "";
      request.on("data", (piece) => (body += piece));
      request.on("end", () => {
        requests.push(JSON.parse(body));
        response.writeHead(200, { "Content-Type": "text/event-stream" });
        response.end(`data: ${JSON.stringify({ choices: [{ delta: { content: "ok" } }] })}\n\ndata: [DONE]\n\n`);
      });
    });
    await new Promise((resolve) => service.listen(0, "127.0.0.1", resolve));
    const config = {
      api_url: `http://127.0.0.1:${service.address().port}/v1`,
      api_key: "sk-e2e",
      model: "tiny-model",
      temperature: 0.7,
      max_tokens: 256,
    };
    const home = await homeWith([], { "ai-config.json": JSON.stringify(config) });
    homes.push(home);
    const workspace = path.join(home, "notes");
    await mkdir(workspace);
    await writeFile(path.join(workspace, "a.md"), "# Notes\n");
    const app = await startApp({ args: [workspace], home });
    const { driver } = app;
    try {
      const button = (label) => buttonOf(driver, label);
      const field = (label) =>
        driver.findElement(By.xpath(`//label[span[normalize-space()='${label}']]//*[self::input or self::textarea]`));
      await (await button("Settings")).click();
      await (await button("MCP")).click();
      await (await button("+ Add Server")).click();
      await (await field("Name")).sendKeys("Late");
      await (await field("Command")).sendKeys(process.execPath);
      await (await field("Args")).sendKeys(`${FIXTURE} steady`);
      await (await button("Add")).click();
      await wait(async () => {
        const rows = await driver.findElements(By.css("[data-server-id='late']"));
        return rows.length === 1 && /4 tools/.test(await rows[0].getAttribute("textContent"));
      }, "the added server connected");
      await driver.findElement(By.css("[role=dialog] button[aria-label=Close]")).click();

      await openAssistantPanel(driver, 30_000);
      const input = await chatInput(driver);
      await input.sendKeys("hello", Key.ENTER);
      await wait(async () => requests.length > 0, "the chat request");
      const offered = (requests[0].tools ?? []).map((tool) => tool.function.name);
      assert.ok(offered.includes("mcp__late__echo"), offered.join(", "));
    } finally {
      await app.stop();
      service.close();
    }
  });

  it("keeps the settings dialog inside the window with 12 servers and the add form open", async () => {
    const servers = Array.from({ length: 12 }, (_, i) => fixtureEntry(`server-${i + 1}`, "steady", { enabled: false }));
    const home = await homeWith(servers);
    homes.push(home);
    const app = await startApp({ home });
    const { driver } = app;
    const button = (label) => buttonOf(driver, label);
    try {
      for (const [theme, label] of [["github", "GitHub"], ["minimal", "Minimal"], ["dark", "Dark"]]) {
        for (const [width, height] of [[1100, 720], [680, 480]]) {
          await driver.manage().window().setRect({ width, height });
          await (await button("Settings")).click();
          await (await button("Appearance")).click();
          await (await button(label)).click();
          await (await button("MCP")).click();
          await wait(async () => (await driver.findElements(By.css("[data-server-id]"))).length === 12, "the 12 rows");
          const opener = await driver.findElements(By.xpath("//button[normalize-space()='+ Add Server']"));
          if (opener.length) await opener[0].click();
          const view = await driver.executeScript("return [window.innerWidth, window.innerHeight]");
          const box = await (await wait(() => driver.findElement(By.css("[role=dialog]")), "the dialog")).getRect();
          assert.ok(box.y >= 0 && box.y + box.height <= view[1], `the dialog fits ${view}: ${JSON.stringify(box)}`);
          assert.ok(box.x >= 0 && box.x + box.width <= view[0], `the dialog fits ${view}: ${JSON.stringify(box)}`);
          await captureDisplay(`mcp-dialog-12-${theme}-${width}x${height}`);
          // Every control of the page is reached where it is: the last row's
          // restart, the form's Add (nothing typed: nothing happens) and Cancel.
          const restart = await driver.findElement(By.xpath("//*[@data-server-id='server-12']//button[normalize-space()='Restart']"));
          await restart.click();
          await (await button("Add")).click();
          await (await button("Cancel")).click();
          await wait(async () => (await driver.findElements(By.xpath("//button[normalize-space()='+ Add Server']"))).length === 1, "the form closed");
          await (await button("Close")).click();
          await wait(async () => (await driver.findElements(By.css("[role=dialog]"))).length === 0, "the dialog closed");
        }
      }
    } finally {
      await app.stop();
    }
  });
});
