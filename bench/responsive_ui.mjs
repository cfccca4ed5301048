// Responsiveness benchmark in the real window, each figure beside its
// yardstick:
// - editor: key-to-screen latency of real key presses in the middle of a
//   Markdown document (the editor holds a window of a large one) against a
//   text field holding the whole text, as the editor did, in the same window;
// - git: the panel of a repository with many changed files (rows on screen,
//   a commit-message key, staging one row) against `git status` itself;
// - transcript: a 10 MiB transcript opened and scrolled to its end against
//   reading it through the page's channel alone;
// - answer: the longest the window goes without a frame while a 10 MB file
//   is read through the page's channel, against the same wait with no call.
// Usage: QUIREL_BIN=build/quirel dbus-run-session -- xvfb-run -a -s "-screen 0 1280x900x24" node bench/responsive_ui.mjs [KEYS [BLOCK...]]
// BLOCK: editor, git, transcript or answer; all of them when none is named. The
// editor's sizes come from QUIREL_BENCH_EDITOR_KB (default "100,1000,10000");
// the whole-text field, which takes seconds a key from 1 MB on, is typed
// QUIREL_BENCH_BARE_KEYS keys (default 3) above 1 MB.
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { By, Key, until } from "../tests/e2e/node_modules/selenium-webdriver/index.js";
import { dataDir, pressChord, startApp } from "../tests/e2e/harness.mjs";
import { TIMED_COMMAND } from "../tests/e2e/largeText.mjs";
import {
  FRAME_MS,
  KEY_LATENCIES,
  makeRepository,
  markdownOfSize,
  percentile,
  RECORD_KEY_LATENCIES,
  SCROLL_TRANSCRIPT_TO_END,
  transcriptOfSize,
} from "../tests/e2e/responsiveTimings.mjs";

const keys = Number(process.argv[2] ?? 10);
const blocks = process.argv.slice(3);
const wanted = (block) => blocks.length === 0 || blocks.includes(block);
const editorSizes = (process.env.QUIREL_BENCH_EDITOR_KB ?? "100,1000,10000").split(",").map((kb) => Number(kb) * 1000);
const bareKeysAbove1MB = Number(process.env.QUIREL_BENCH_BARE_KEYS ?? 3);
const CHANGED_FILES = 20_000;
const TRANSCRIPT_BYTES = 10 * 1024 * 1024;

const round = (value) => Math.round(value * 10) / 10;
const summary = (values) => `median ${round(percentile(values, 0.5))} ms, p95 ${round(percentile(values, 0.95))} ms`;
const typedText = (count) => "abcdefghijklmnopqrstuvwxyz".repeat(Math.ceil(count / 26)).slice(0, count);

async function withApp(root, args, task) {
  const app = await startApp({ home: path.join(root, "home"), args, env: { SHELL: "/bin/sh" } });
  await app.driver.manage().setTimeouts({ script: 600_000 });
  try {
    return await task(app.driver, app);
  } finally {
    await app.stop();
  }
}

const css = (driver, selector) => driver.wait(until.elementLocated(By.css(selector)), 60_000);

// Types `count` keys into the focused field and resolves with their latencies.
async function typeAndTime(driver, count) {
  await driver.executeScript(RECORD_KEY_LATENCIES);
  await driver.actions().sendKeys(typedText(count)).perform();
  return driver.executeAsyncScript(KEY_LATENCIES, count);
}

// Resolves once the preview's article has had no section added for a second.
const SECTIONS_PLACED = `
  const done = arguments[0];
  const article = document.querySelector(".split-preview article.md-body");
  let timer = setTimeout(finish, 1000);
  const observer = new MutationObserver(() => { clearTimeout(timer); timer = setTimeout(finish, 1000); });
  observer.observe(article, { childList: true });
  function finish() { observer.disconnect(); done(); }`;

// The split preview updates after a pause in typing: keys typed in bursts
// just past that pause fall into its update. Resolves with their latencies.
const PREVIEW_PAUSE_MS = 300;
async function typeAfterPauses(driver, count) {
  const latencies = [];
  for (let burst = 0; burst < 5; burst++) {
    await driver.actions().sendKeys("x").perform();
    await driver.sleep(PREVIEW_PAUSE_MS + 20);
    latencies.push(...(await typeAndTime(driver, count)));
  }
  return latencies;
}

// A field over the page holding the whole `text` and growing with it in its
// own scrolling pane, as the editor's field did, focused at its middle.
const WHOLE_TEXT_FIELD = `
  const pane = document.createElement("div");
  pane.className = "bench-pane";
  pane.style.cssText = "position:fixed;inset:60px;z-index:9999;overflow-y:auto;padding:40px;background:white";
  const field = document.createElement("textarea");
  field.className = "md-editor";
  field.spellcheck = false;
  pane.append(field);
  document.body.append(pane);
  field.value = arguments[0];
  field.style.height = field.scrollHeight + "px";
  field.addEventListener("input", () => { if (field.scrollHeight > field.clientHeight) field.style.height = field.scrollHeight + "px"; });
  field.focus();
  field.setSelectionRange(field.value.length >> 1, field.value.length >> 1);`;

const viewMode = (driver) =>
  driver.executeScript("return document.querySelector('.split-view') ? 'split' : document.querySelector('textarea.md-editor') ? 'edit' : 'preview'");

// Ctrl+E until the view is in `mode`; a key pressed while a large document
// is still being read may be taken before the view answers it.
async function setViewMode(driver, mode) {
  for (let i = 0; i < 10 && (await viewMode(driver)) !== mode; i++) {
    await pressChord(driver, Key.CONTROL, "e");
    await driver.wait(async () => (await viewMode(driver)) === mode, 10_000).catch(() => {});
  }
  if ((await viewMode(driver)) !== mode) throw new Error(`the view stayed in ${await viewMode(driver)}, not ${mode}`);
}

// Scrolls the editor's pane to the middle of the text and clicks there.
async function caretInTheMiddle(driver) {
  await driver.executeScript("const p = document.querySelector('.md-scroll'); p.scrollTop = (p.scrollHeight - p.clientHeight) / 2;");
  await driver.wait(
    () => driver.executeScript("const p = document.querySelector('.md-scroll').getBoundingClientRect(), f = document.querySelector('textarea.md-editor').getBoundingClientRect(); return f.top <= p.top && f.bottom >= p.bottom;"),
    10_000,
  );
  const [x, y] = await driver.executeScript("const r = document.querySelector('.md-scroll').getBoundingClientRect(); return [Math.round(r.left + 80), Math.round(r.top + r.height / 2)];");
  await driver.actions().move({ x, y }).click().perform();
}

async function editorBlock(root) {
  const folder = path.join(root, "editor");
  await mkdir(folder, { recursive: true });
  for (const size of editorSizes) await writeFile(path.join(folder, `doc-${size}.md`), markdownOfSize(size));
  await withApp(root, [folder], async (driver) => {
    // The floor a window can reach: a field holding 1 KB, before any large text is read.
    await driver.executeScript(WHOLE_TEXT_FIELD, markdownOfSize(1000));
    const floor = await typeAndTime(driver, keys);
    await driver.executeScript("document.querySelector('.bench-pane').remove()");
    console.log(`editor floor, a 1 KB field: ${summary(floor)}`);
    for (const size of editorSizes) {
      const name = `doc-${size}.md`;
      await (await css(driver, `.sidebar-item[data-path="${name}"]`)).click();
      if (size > 5 * 1024 * 1024) {
        await driver.wait(until.alertIsPresent(), 30_000);
        await (await driver.switchTo().alert()).accept();
      }
      await css(driver, "article.md-body h1");
      await setViewMode(driver, "edit");
      await caretInTheMiddle(driver);
      const shown = await driver.executeScript("return document.querySelector('textarea.md-editor').value.length");
      const editor = await typeAndTime(driver, keys);
      await setViewMode(driver, "split");
      const split = await typeAndTime(driver, keys);
      // Again once the preview has placed all its sections (those away from
      // the view stay placeholders).
      await driver.executeAsyncScript(SECTIONS_PLACED);
      const settled = await typeAndTime(driver, keys);
      const afterPause = await typeAfterPauses(driver, keys);
      await setViewMode(driver, "preview");
      await driver.executeScript(WHOLE_TEXT_FIELD, await readFile(path.join(folder, name), "utf8"));
      const whole = await typeAndTime(driver, size > 1_000_000 ? bareKeysAbove1MB : keys);
      await driver.executeScript("document.querySelector('.bench-pane').remove()");
      console.log(
        `editor ${size / 1000} KB (field holds ${shown} characters): edit ${summary(editor)}; split ${summary(split)}, once the preview is whole ${summary(settled)}, while it updates after a pause ${summary(afterPause)}; ` +
          `whole-text field ${summary(whole)}; frame ${round(FRAME_MS)} ms`,
      );
    }
  });
}

// Resolves with the milliseconds from a click on `selector` until `shown` holds in the page.
const CLICK_UNTIL = `
  const [selector, shown, done] = arguments;
  const start = performance.now();
  document.querySelector(selector).click();
  const check = () => (document.querySelector(shown) ? requestAnimationFrame(() => done(performance.now() - start)) : setTimeout(check, 2));
  check();`;

async function gitBlock(root) {
  const folder = path.join(root, "repo");
  await mkdir(folder, { recursive: true });
  const git = await makeRepository(root, folder, CHANGED_FILES);
  const statusRuns = [];
  for (let i = 0; i < 3; i++) {
    const start = performance.now();
    await git("status", "--porcelain=v1");
    statusRuns.push(performance.now() - start);
  }
  await withApp(root, [folder], async (driver) => {
    const tree = await css(driver, ".file-tree-list, .file-tree-empty");
    await driver.actions().contextClick(tree).perform();
    await css(driver, ".ctx-menu");
    const opened = await driver.executeAsyncScript(
      `const done = arguments[0];
       const item = [...document.querySelectorAll(".ctx-menu button")].find((b) => b.textContent.trim() === "Git Operations");
       const start = performance.now();
       item.click();
       const check = () => (document.querySelector('[data-section="unstaged"] .git-file-row')
         ? requestAnimationFrame(() => done(performance.now() - start)) : setTimeout(check, 2));
       check();`,
    );
    const rows = await driver.executeScript("return document.querySelectorAll('.git-file-row').length");
    await (await css(driver, ".git-commit-form input")).click();
    const typing = await typeAndTime(driver, keys);
    const staging = [];
    for (let i = 0; i < 3; i++) {
      const name = await driver.executeScript("return document.querySelector('[data-section=unstaged] .git-file-row').dataset.path");
      staging.push(
        await driver.executeAsyncScript(CLICK_UNTIL, `[data-section="unstaged"] .git-file-row[data-path="${name}"]`, `[data-section="staged"] .git-file-row[data-path="${name}"]`),
      );
    }
    console.log(
      `git ${CHANGED_FILES} changed files: rows on screen ${round(opened)} ms (${rows} rows in the page); ` +
        `commit-message key ${summary(typing)}; staging one row ${summary(staging)}; git status itself ${summary(statusRuns)}`,
    );
  });
}

async function transcriptBlock(root) {
  const logs = path.join(dataDir(path.join(root, "home")), "terminal-logs");
  await mkdir(logs, { recursive: true });
  const name = "20260101-000000-bench.log";
  await writeFile(path.join(logs, name), transcriptOfSize(TRANSCRIPT_BYTES));
  const folder = path.join(root, "plain");
  await mkdir(folder, { recursive: true });
  await withApp(root, [folder], async (driver) => {
    await (await css(driver, 'button[title^="Developer Mode"]')).click();
    await (await css(driver, '.terminal-tabbar button[title="History"]')).click();
    await css(driver, ".terminal-history-row");
    const opened = await driver.executeAsyncScript(
      `const done = arguments[0];
       const start = performance.now();
       // The panel's own shell has a newer transcript; ours is the one from "bench".
       const row = [...document.querySelectorAll(".terminal-history-row")].find((r) => r.textContent.startsWith("bench"));
       row.querySelector('button[title="View Log"]').click();
       const check = () => {
         const text = document.querySelector(".terminal-log-text");
         if (text && text.textContent.includes("0000001 $ echo")) requestAnimationFrame(() => done(performance.now() - start));
         else setTimeout(check, 2);
       };
       check();`,
    );
    const scrolled = await driver.executeAsyncScript(SCROLL_TRANSCRIPT_TO_END);
    const read = await driver.executeAsyncScript(TIMED_COMMAND, -1, "read_terminal_log", { filename: name });
    console.log(`transcript 10 MiB: opened ${round(opened)} ms, scrolled to its end ${round(scrolled)} ms; the channel's read alone ${round(read.ms)} ms`);
  });
}

// Resolves with the milliseconds one command takes through the page's channel
// and the longest gap between the window's frames meanwhile; with no command,
// the gaps over `idle` milliseconds.
const FRAMES_WHILE = `
  const [id, cmd, args, idle, done] = arguments;
  let last = performance.now();
  let longest = 0;
  let running = true;
  const frame = (now) => {
    longest = Math.max(longest, now - last);
    last = now;
    if (running) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const start = performance.now();
  const finish = () => {
    running = false;
    done({ ms: performance.now() - start, longest });
  };
  if (!cmd) {
    setTimeout(finish, idle);
    return;
  }
  const onReply = (event) => {
    const reply = event.data && event.data.quirelIpcReply;
    if (!reply || reply.id !== id) return;
    window.removeEventListener("message", onReply);
    requestAnimationFrame(finish);
  };
  window.addEventListener("message", onReply);
  window.postMessage({ quirelIpcRequest: { id, cmd, args } }, "*");`;

async function answerBlock(root) {
  const folder = path.join(root, "answer");
  await mkdir(folder, { recursive: true });
  const file = path.join(folder, "big.txt");
  await writeFile(file, "a line of text that fills a large file\n".repeat(256_000));
  await withApp(root, [folder], async (driver) => {
    const reads = [];
    const idle = [];
    for (let i = 0; i < 5; i++) {
      reads.push(await driver.executeAsyncScript(FRAMES_WHILE, -2000 - i, "read_file", { path: file }, 0));
      idle.push(await driver.executeAsyncScript(FRAMES_WHILE, 0, null, null, reads.at(-1).ms));
    }
    const range = (values) => `${round(Math.min(...values))}–${round(Math.max(...values))} ms`;
    console.log(
      `answer of a 10 MB read_file: ${range(reads.map((read) => read.ms))}, longest frame gap meanwhile ${range(reads.map((read) => read.longest))}; ` +
        `longest frame gap with no call ${range(idle.map((run) => run.longest))}`,
    );
  });
}

const root = await mkdtemp(path.join(tmpdir(), "quirel-bench-responsive-"));
try {
  if (wanted("editor")) await editorBlock(root);
  if (wanted("git")) await gitBlock(root);
  if (wanted("transcript")) await transcriptBlock(root);
  if (wanted("answer")) await answerBlock(root);
} finally {
  await rm(root, { recursive: true, force: true });
}
