// Responsiveness of the heavy views in the real window, with real key
// presses: typing into the Markdown editor while its view mode changes lands
// on disk in order, a key in a large document reaches the screen quickly, the
// git panel of a repository with 20,000 changed files, and a 10 MiB terminal
// transcript. Bounds are coarse; the figures are in bench/responsive_ui.mjs.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, describe, it } from "node:test";
import { By, Key, until } from "selenium-webdriver";
import { pressChord, startApp, waitFor } from "./harness.mjs";
import {
  KEY_LATENCIES,
  markdownOfSize,
  percentile,
  RECORD_KEY_LATENCIES,
  transcriptOfSize,
} from "./responsiveTimings.mjs";
import { captureDisplay } from "./screenshot.mjs";

const run = promisify(execFile);
const CHANGED_FILES = 20_000;

async function makeRepository(root, folder) {
  const env = {
    ...process.env,
    HOME: root,
    GIT_CONFIG_NOSYSTEM: "1",
    GIT_CONFIG_GLOBAL: "/dev/null",
    GIT_AUTHOR_NAME: "T",
    GIT_AUTHOR_EMAIL: "t@example.test",
    GIT_COMMITTER_NAME: "T",
    GIT_COMMITTER_EMAIL: "t@example.test",
  };
  const git = (...args) => run("git", args, { cwd: folder, env, maxBuffer: 64 * 1024 * 1024 });
  await mkdir(path.join(folder, "many"), { recursive: true });
  const names = Array.from({ length: CHANGED_FILES }, (_, i) => path.join("many", `file-${String(i).padStart(5, "0")}.txt`));
  await git("init", "-q", "-b", "main");
  for (let i = 0; i < names.length; i += 2000) {
    await Promise.all(names.slice(i, i + 2000).map((name) => writeFile(path.join(folder, name), "one\n")));
  }
  await git("add", "-A");
  await git("commit", "-q", "-m", "first");
  for (let i = 0; i < names.length; i += 2000) {
    await Promise.all(names.slice(i, i + 2000).map((name) => writeFile(path.join(folder, name), "two\n")));
  }
  return git;
}

describe("responsive views", { timeout: 300_000 }, () => {
  let root;
  let home;
  let workspace;
  let app;
  let git;
  const driver = () => app.driver;
  const script = (body, ...args) => driver().executeScript(body, ...args);
  const asyncScript = (body, ...args) => driver().executeAsyncScript(body, ...args);
  const css = (selector) => driver().wait(until.elementLocated(By.css(selector)), 15_000);
  const typeKeys = (text) => driver().actions().sendKeys(text).perform();
  const toggleEdit = () => pressChord(driver(), Key.CONTROL, "e");
  const viewMode = () =>
    script(
      "return document.querySelector('.split-view') ? 'split' : document.querySelector('textarea.md-editor') ? 'edit' : 'preview'",
    );

  before(async () => {
    root = await mkdtemp(path.join(tmpdir(), "quirel-responsive-"));
    home = path.join(root, "home");
    workspace = path.join(root, "ws");
    await mkdir(workspace, { recursive: true });
    git = await makeRepository(root, workspace);
    await writeFile(path.join(workspace, "notes.md"), markdownOfSize(150_000));
    const logs = path.join(home, "Library", "Application Support", "quirel", "terminal-logs");
    await mkdir(logs, { recursive: true });
    await writeFile(path.join(logs, "20260101-000000-bench.log"), transcriptOfSize(10 * 1024 * 1024));
    app = await startApp({ home, args: [workspace], env: { SHELL: "/bin/sh" } });
    await css('.sidebar-item[data-path="notes.md"]');
  });
  after(async () => {
    await app?.stop();
    if (root) await rm(root, { recursive: true, force: true });
  });

  it("writes what was typed across edit, split and preview, in order", async () => {
    const file = path.join(workspace, "notes.md");
    const original = await readFile(file, "utf8");
    await (await css('.sidebar-item[data-path="notes.md"]')).click();
    await css("article.md-body h1");
    await toggleEdit();
    await css("textarea.md-editor");
    const at = original.indexOf("\n\n") + 1;
    await script("const f = document.querySelector('textarea.md-editor'); f.focus(); f.setSelectionRange(arguments[0], arguments[0]);", at);
    // Keys go to whatever holds the focus, as a user's do; each burst
    // follows a mode change without waiting for the view to settle.
    const bursts = ["abcde", "fghij", "klmno", "pqrst"];
    await typeKeys(bursts[0]);
    await toggleEdit(); // split
    await typeKeys(bursts[1]);
    await toggleEdit(); // preview
    await toggleEdit(); // edit
    await typeKeys(bursts[2]);
    await toggleEdit(); // split
    await typeKeys(bursts[3]);
    const expected = original.slice(0, at) + bursts.join("") + original.slice(at);
    await waitFor(async () => (await script("return document.querySelector('textarea.md-editor').value")) === expected, "the typed text in the editor", 30_000);
    await waitFor(async () => (await readFile(file, "utf8")) === expected, "the auto-save", 30_000);
    await toggleEdit();
    assert.equal(await viewMode(), "preview");
  });

  it("shows a key typed into a 150 KB document within a coarse bound", async () => {
    await (await css('.sidebar-item[data-path="notes.md"]')).click();
    await css("article.md-body h1");
    await toggleEdit();
    await css("textarea.md-editor");
    await script(RECORD_KEY_LATENCIES);
    const typed = "quick brown fox";
    await typeKeys(typed);
    const latencies = await asyncScript(KEY_LATENCIES, typed.length);
    const median = percentile(latencies, 0.5);
    assert.ok(median < 1000, `median key latency ${median} ms`);
    assert.ok(await script("return document.querySelector('textarea.md-editor').value.includes(arguments[0])", typed));
    await toggleEdit();
    await toggleEdit();
    assert.equal(await viewMode(), "preview");
  });

  it("draws the git panel of 20,000 changed files at once, types and stages under budget", async () => {
    const tree = await css(".file-tree-list, .file-tree-empty");
    const opened = Date.now();
    await driver().actions().contextClick(tree).perform();
    await (await driver().findElement(By.xpath('//div[@class="ctx-menu"]//button[normalize-space()="Git Operations"]'))).click();
    await css('[data-section="unstaged"] .git-file-row');
    const shownAfter = Date.now() - opened;
    assert.ok(shownAfter < 5000, `rows after ${shownAfter} ms`);
    const drawn = await script("return document.querySelectorAll('.git-file-row').length");
    assert.ok(drawn < 200, `${drawn} rows in the page`);

    const input = await css(".git-commit-form input");
    await input.click();
    await script(RECORD_KEY_LATENCIES);
    await typeKeys("fix rows");
    const latencies = await asyncScript(KEY_LATENCIES, "fix rows".length);
    assert.ok(percentile(latencies, 0.5) < 100, `median commit-message key latency ${percentile(latencies, 0.5)} ms`);
    assert.equal(await input.getAttribute("value"), "fix rows");

    const first = await css('[data-section="unstaged"] .git-file-row');
    const name = await first.getAttribute("data-path");
    const clicked = Date.now();
    await first.click();
    await css(`[data-section="staged"] .git-file-row[data-path="${name}"]`);
    const stagedAfter = Date.now() - clicked;
    assert.ok(stagedAfter < 3000, `staged after ${stagedAfter} ms`);
    await waitFor(async () => (await git("diff", "--cached", "--name-only")).stdout === `${name}\n`, "the index");
    // The list still scrolls to its last row.
    await script("const l = document.querySelector('[data-section=unstaged] .git-file-list'); l.scrollTop = l.scrollHeight;");
    await css('[data-section="unstaged"] .git-file-row[data-path="many/file-19999.txt"]');
    await captureDisplay("responsive-git-20000");
    await driver().findElement(By.css("body")).sendKeys(Key.ESCAPE);
  });

  it("opens a 10 MiB transcript at once and scrolls to its end", async () => {
    await (await css('button[title^="Developer Mode"]')).click();
    await (await css('.terminal-tabbar button[title="History"]')).click();
    const view = await css('.terminal-history-row button[title="View Log"]');
    const opened = Date.now();
    await view.click();
    await waitFor(async () => (await script("return document.querySelector('.terminal-log-text')?.textContent ?? ''")).includes("0000001 $ echo"), "the first line");
    const openedAfter = Date.now() - opened;
    assert.ok(openedAfter < 5000, `transcript shown after ${openedAfter} ms`);
    const drawn = await script("return document.querySelector('.terminal-log-text').textContent.length");
    assert.ok(drawn < 1_000_000, `${drawn} characters in the page`);
    const scrolled = await asyncScript(`
      const done = arguments[0];
      const area = document.querySelector('.terminal-log-viewer .view-scroll');
      const start = performance.now();
      const step = () => {
        area.scrollTop = area.scrollHeight;
        requestAnimationFrame(() => {
          if (area.textContent.includes('the last line of the transcript')) done(performance.now() - start);
          else step();
        });
      };
      step();`);
    assert.ok(scrolled < 1000, `end shown after ${scrolled} ms`);
    await captureDisplay("responsive-transcript");
    await (await css('.terminal-log-viewer button[aria-label="Close"]')).click();
  });
});
