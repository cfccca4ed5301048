// What the native host does around the page: the window it opens, menu
// choices and documents handed over by a second launch, both arriving as
// events in the page.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { promisify } from "node:util";
import { appBinary, startApp, startBus, waitFor } from "./harness.mjs";

const run = promisify(execFile);

// Records every event the host delivers, whatever the interface does with it.
const RECORD_EVENTS = `
  const deliver = window.__quirel_event;
  window.__recorded = [];
  window.__quirel_event = (name, payload) => { window.__recorded.push([name, payload]); return deliver(name, payload); };`;

const recorded = (app) => app.driver.executeScript("return window.__recorded");

async function quirelWindow() {
  const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--name", "^Quirel$"]);
  return stdout.trim().split("\n")[0];
}

describe("native host", { timeout: 120_000 }, () => {
  let app;
  let bus;
  before(async () => {
    bus = await startBus();
    app = await startApp({ env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
    await app.driver.executeScript(RECORD_EVENTS);
  });
  after(async () => {
    await app?.stop();
    bus?.stop();
  });

  it("opens one 1100×720 window titled Quirel", async () => {
    const window = await quirelWindow();
    const { stdout } = await run("xdotool", ["getwindowgeometry", window]);
    assert.match(stdout, /Geometry: 1100x720/);
  });

  it("lets the page act on a key the menu binds, and turns a choice in the menu into one menu-action", async () => {
    const window = await quirelWindow();
    await run("xdotool", ["windowfocus", "--sync", window]);
    // The page sees the key before the menu's accelerator and acts itself.
    await run("xdotool", ["key", "--clearmodifiers", "ctrl+slash"]);
    await waitFor(() => app.driver.executeScript("return document.querySelectorAll('[role=dialog]').length === 1"), "the shortcuts");
    // Help, its last item, from the keyboard.
    for (const key of ["F10", "Left", "Down", "Up", "Return"]) await run("xdotool", ["key", key]);
    const events = await waitFor(async () => {
      const all = await recorded(app);
      return all.some(([name]) => name === "menu-action") && all;
    }, "menu-action", 10_000);
    await new Promise((resolve) => setTimeout(resolve, 300));
    const actions = (await recorded(app)).filter(([name]) => name === "menu-action");
    assert.deepEqual(actions, [["menu-action", "shortcuts"]], JSON.stringify(events));
  });

  it("refuses a call holding a lone surrogate instead of cutting its text", async () => {
    const document = path.join(app.home, "kept.md");
    await writeFile(document, "kept");
    // Built in the page: a lone surrogate cannot cross the driver's JSON.
    const envelope = await app.driver.executeAsyncScript(
      `const [file, done] = arguments;
       const onReply = (event) => {
         const reply = event.data && event.data.quirelIpcReply;
         if (!reply || reply.id !== -1000) return;
         window.removeEventListener("message", onReply);
         done(reply.envelope);
       };
       window.addEventListener("message", onReply);
       const content = "before" + String.fromCharCode(0xd800) + "after";
       window.postMessage({ quirelIpcRequest: { id: -1000, cmd: "save_file", args: { path: file, content } } }, "*");`,
      document,
    );
    assert.deepEqual(envelope, { ok: false, error: "Malformed command call" });
    assert.equal(await readFile(document, "utf8"), "kept");
  });

  it("hands the documents of a second launch to the running window as file-open", async () => {
    const document = path.join(app.home, "second launch.md");
    await writeFile(document, "# hello");
    const second = spawn(appBinary(), [document, path.join(app.home, "photo.tiff")], {
      env: { ...process.env, HOME: app.home, DBUS_SESSION_BUS_ADDRESS: bus.address },
      stdio: "ignore",
    });
    const timer = setTimeout(() => second.kill(), 10_000);
    const exitCode = await new Promise((resolve) => second.once("exit", resolve));
    clearTimeout(timer);
    assert.equal(exitCode, 0);
    // Handed over through the session bus to a window that a loaded machine
    // may keep busy for a while.
    const opened = await waitFor(
      async () => {
        const events = (await recorded(app)).filter(([name]) => name === "file-open");
        return events.length > 0 && events;
      },
      "file-open",
      60_000,
    );
    assert.deepEqual(opened, [["file-open", document]]);
  });
});
