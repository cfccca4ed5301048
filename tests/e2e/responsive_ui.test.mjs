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
import { appProcess, dataDir, openGitPanelFromTree, openInTree, pressChord, startApp, waitFor } from "./harness.mjs";
import {
  KEY_LATENCIES,
  makeRepository,
  markdownOfSize,
  percentile,
  RECORD_KEY_LATENCIES,
  SCROLL_TRANSCRIPT_TO_END,
  transcriptOfSize,
} from "./responsiveTimings.mjs";
import { captureDisplay } from "./screenshot.mjs";

const run = promisify(execFile);

const BENCH_ROW = `[...document.querySelectorAll(".terminal-history-row")].find((row) => row.textContent.startsWith("bench"))`;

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
  const openRow = (name) => openInTree(driver(), name, 15_000);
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
    git = await makeRepository(root, workspace, 20_000);
    await writeFile(path.join(workspace, "notes.md"), markdownOfSize(60_000));
    const logs = path.join(dataDir(home), "terminal-logs");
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
    await openRow("notes.md");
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

  it("shows a key typed into a 60 KB document within a coarse bound", async () => {
    await openRow("notes.md");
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
    await script("const l = document.querySelector('.git-status-list'); l.scrollTop = l.scrollHeight;");
    await css('[data-section="unstaged"] .git-file-row[data-path="many/file-19999.txt"]');
    await captureDisplay("responsive-git-20000");
    await driver().findElement(By.css("body")).sendKeys(Key.ESCAPE);
  });

  it("opens a 10 MiB transcript at once and scrolls to its end", async () => {
    await (await css('button[title^="Developer Mode"]')).click();
    await (await css('.terminal-tabbar button[title="History"]')).click();
    // The panel's own shell has a newer transcript; ours is the one from "bench".
    await css(".terminal-history-row");
    await waitFor(() => script(`return ${BENCH_ROW}`), "the bench transcript in the history");
    const button = await script(`return ${BENCH_ROW}.querySelector('button[title="View Log"]')`);
    const opened = Date.now();
    await button.click();
    await waitFor(async () => (await script("return document.querySelector('.terminal-log-text')?.textContent ?? ''")).includes("0000001 $ echo"), "the first line");
    const openedAfter = Date.now() - opened;
    assert.ok(openedAfter < 5000, `transcript shown after ${openedAfter} ms`);
    const drawn = await script("return document.querySelector('.terminal-log-text').textContent.length");
    assert.ok(drawn < 1_000_000, `${drawn} characters in the page`);
    const scrolled = await asyncScript(SCROLL_TRANSCRIPT_TO_END);
    assert.ok(scrolled < 1000, `end shown after ${scrolled} ms`);
    await captureDisplay("responsive-transcript");
    await (await css('.terminal-log-viewer button[aria-label="Close"]')).click();
  });

  it("shows the long git list and the transcript inside the window in each theme and at the minimum size", async () => {
    const openGit = () =>
      openGitPanelFromTree(driver(), async () => (await driver().findElements(By.css('[data-section="unstaged"] .git-file-row'))).length > 0);
    const openTranscript = async () => {
      await (await css('.terminal-tabbar button[title="History"]')).click();
      await waitFor(() => script(`return ${BENCH_ROW}`), "the bench transcript in the history");
      await (await script(`return ${BENCH_ROW}.querySelector('button[title="View Log"]')`)).click();
      await css(".terminal-log-viewer .text-row");
    };
    const views = [
      ["git", openGit, ".git-panel", () => driver().findElement(By.css("body")).sendKeys(Key.ESCAPE)],
      ["transcript", openTranscript, ".terminal-log-viewer", async () => (await css('.terminal-log-viewer button[aria-label="Close"]')).click()],
    ];
    const insideWindow = (selector) =>
      script("const r = document.querySelector(arguments[0]).getBoundingClientRect(); return r.left >= -1 && r.top >= -1 && r.right <= innerWidth + 1 && r.bottom <= innerHeight + 1;", selector);
    const chooseTheme = async (label) => {
      await (await css("button[aria-label=Settings]")).click();
      await (await driver().findElement(By.xpath(`//button[normalize-space()="${label}"]`))).click();
      await (await css("[role=dialog] button[aria-label=Close]")).click();
    };
    const shots = async (suffix) => {
      for (const [name, open, selector, close] of views) {
        await open();
        await new Promise((resolve) => setTimeout(resolve, 300));
        await captureDisplay(`responsive-${name}-${suffix}`);
        assert.ok(await insideWindow(selector), `${name} inside the window (${suffix}): ${await script("const r = document.querySelector(arguments[0]).getBoundingClientRect(); return JSON.stringify([r.left, r.top, r.right, r.bottom, innerWidth, innerHeight])", selector)}`);
        await close();
        await waitFor(async () => (await driver().findElements(By.css(selector))).length === 0, `${name} closed`);
      }
    };
    for (const theme of ["GitHub", "Minimal", "Dark"]) {
      await chooseTheme(theme);
      await shots(theme.toLowerCase());
    }
    await chooseTheme("GitHub");
    const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--pid", String(await appProcess(home)), "--name", "^Quirel$"]);
    await run("xdotool", ["windowsize", stdout.trim().split("\n")[0], "680", "480"]);
    await waitFor(async () => (await script("return window.innerWidth")) <= 680, "the narrow window");
    await shots("narrow");
  });
});
