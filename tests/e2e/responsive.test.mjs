// The window keeps answering while slow commands run: a push to a remote that
// accepts the connection and never answers, indexing a folder of 20,000
// files and reading a file of nearly 10 MB (the most read_file reads). Meanwhile a key press and a click in the
// editor are answered and other commands run. Bounds are coarse; the figures
// are printed.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, describe, it } from "node:test";
import { By, Key } from "selenium-webdriver";
import { pressChord, startApp, waitFor } from "./harness.mjs";

const run = promisify(execFile);
const WINDOW_BOUND_MS = 1000;
const COMMAND_BOUND_MS = 3000;

// Starts a call from the page without waiting for it (WebDriver runs one
// script at a time); its envelope lands in window.__slow[name].
const startCall = (driver, name, cmd, args) =>
  driver.executeScript(
    `const [name, cmd, args] = arguments;
     const id = -1e6 - Object.keys(window.__slow ??= {}).length;
     window.__slow[name] = "pending";
     const onReply = (event) => {
       const reply = event.data && event.data.quirelIpcReply;
       if (!reply || reply.id !== id) return;
       window.removeEventListener("message", onReply);
       window.__slow[name] = reply.envelope;
     };
     window.addEventListener("message", onReply);
     window.postMessage({ quirelIpcRequest: { id, cmd, args } }, "*");`,
    name,
    cmd,
    args,
  );
const callState = (driver, name) => driver.executeScript("return window.__slow[arguments[0]]", name);

// Milliseconds from a real input through WebDriver to the page's event.
async function answerTime(driver, event, act) {
  await driver.executeScript(
    `window.__answered = 0;
     document.querySelector("textarea.md-editor").addEventListener(arguments[0], () => { window.__answered = Date.now(); }, { once: true });`,
    event,
  );
  const began = Date.now();
  await act();
  const answered = await waitFor(() => driver.executeScript("return window.__answered"), `the ${event}`);
  return answered - began;
}

async function commandTime(app, cmd, args) {
  const began = Date.now();
  const envelope = await app.invoke(cmd, args);
  assert.equal(envelope.ok, true, `${cmd}: ${envelope.error}`);
  return Date.now() - began;
}

describe("the window while slow commands run", { timeout: 240_000 }, () => {
  let root;
  let project;
  let app;
  let silent;
  const sockets = new Set();

  before(async () => {
    root = await mkdtemp(path.join(tmpdir(), "quirel-responsive-"));
    project = path.join(root, "project");
    await mkdir(path.join(project, "many"), { recursive: true });
    await writeFile(path.join(project, "notes.md"), "# Notes\n\nSome text.\n");
    await writeFile(path.join(project, "big.txt"), "a line of text that fills a large file\n".repeat(250_000));
    for (let start = 0; start < 20_000; start += 1000) {
      await Promise.all(
        Array.from({ length: 1000 }, (_, i) =>
          writeFile(path.join(project, "many", `note-${start + i}.md`), `# Note ${start + i}\n\nword${(start + i) % 97} text\n`),
        ),
      );
    }
    silent = createServer((socket) => {
      sockets.add(socket);
      socket.on("error", () => {});
    });
    await new Promise((resolve) => silent.listen(0, "127.0.0.1", resolve));
    const git = (...args) => run("git", args, { cwd: project, env: { ...process.env, GIT_CONFIG_NOSYSTEM: "1", HOME: root } });
    await git("init", "-q", "-b", "main");
    await git("-c", "user.name=T", "-c", "user.email=t@example.com", "commit", "-q", "--allow-empty", "-m", "start");
    await git("remote", "add", "origin", `git://127.0.0.1:${silent.address().port}/repo.git`);
    await git("config", "branch.main.remote", "origin");
    await git("config", "branch.main.merge", "refs/heads/main");

    app = await startApp({ args: [path.join(project, "notes.md")] });
    const { driver } = app;
    await waitFor(() => driver.findElement(By.css("article.md-body h1")), "the document");
    for (let i = 0; i < 3 && !(await driver.executeScript("return !!document.querySelector('textarea.md-editor')")); i++) {
      await pressChord(driver, Key.CONTROL, "e");
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    await waitFor(() => driver.findElement(By.css("textarea.md-editor")), "the editor");
  });

  after(async () => {
    await app?.stop();
    for (const socket of sockets) socket.destroy();
    silent?.close();
    if (root) await rm(root, { recursive: true, force: true });
  });

  const slowCalls = [
    { what: "reading a 9.75 MB file", cmd: "read_file", args: () => ({ path: path.join(project, "big.txt") }),
      other: () => ["git_status", { cwd: project }] },
    { what: "indexing 20,000 files", cmd: "bm25_init", args: () => ({ dir: path.join(project, "many") }),
      other: () => ["read_file", { path: path.join(project, "notes.md") }] },
    // Last: it hangs until its 60 s limit, holding the git commands behind it.
    { what: "a push to a remote that never answers", cmd: "git_push", args: () => ({ cwd: project, remote: "origin" }),
      other: () => ["read_file", { path: path.join(project, "notes.md") }], hangs: true },
  ];

  for (const slow of slowCalls) {
    it(`answers input and runs other commands while ${slow.what}`, async () => {
      const { driver } = app;
      const editor = await driver.findElement(By.css("textarea.md-editor"));
      await startCall(driver, slow.cmd, slow.cmd, slow.args());
      if (slow.hangs) await new Promise((resolve) => setTimeout(resolve, 500)); // connected and waiting
      const key = await answerTime(driver, "input", () => driver.actions().sendKeys("x").perform());
      const click = await answerTime(driver, "click", () => driver.actions().move({ origin: editor, duration: 0 }).click().perform());
      const [otherCmd, otherArgs] = slow.other();
      const other = await commandTime(app, otherCmd, otherArgs);
      const asynchronous = await commandTime(app, "mcp_list_servers");
      const state = await callState(driver, slow.cmd);
      console.log(`while ${slow.what} (${state === "pending" ? "still running" : "done by then"}): key ${key} ms, ` +
        `click ${click} ms, ${otherCmd} ${other} ms, mcp_list_servers ${asynchronous} ms`);
      if (slow.hangs) assert.equal(state, "pending", "the push had not hung");
      assert.ok(key < WINDOW_BOUND_MS, `the key press took ${key} ms`);
      assert.ok(click < WINDOW_BOUND_MS, `the click took ${click} ms`);
      assert.ok(other < COMMAND_BOUND_MS, `${otherCmd} took ${other} ms`);
      assert.ok(asynchronous < COMMAND_BOUND_MS, `mcp_list_servers took ${asynchronous} ms`);
      if (!slow.hangs) {
        const done = await waitFor(async () => {
          const reply = await callState(driver, slow.cmd);
          return reply !== "pending" && reply;
        }, `${slow.cmd} to answer`, 60_000);
        assert.equal(done.ok, true, done.error);
      }
    });
  }
});
