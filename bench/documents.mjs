// Documents benchmark in the real window: opening a 5 MB Markdown file until
// its first paint, scrolling a file tree of 100,000 entries (frame times), and
// a 7 MiB plain-text file: first paint, scrolled end, and the channel's
// transfer rate against a headless read, and the app's memory over many
// different documents.
// Usage: QUIREL_BIN=build/quirel dbus-run-session -- xvfb-run -a -s "-screen 0 1280x900x24" node bench/documents.mjs [RUNS [BLOCK...]]
// BLOCK: text, markdown, sections, tree or memory; all of them when none is named.
import { spawn } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { appBinary, appProcess, startApp } from "../tests/e2e/harness.mjs";
import {
  FIRST_LINE,
  LAST_LINE,
  largePlainText,
  OPEN_AND_PAINT_TEXT,
  SCROLL_TO_END,
  TIMED_COMMAND,
} from "../tests/e2e/largeText.mjs";
import { openFromTree, smallestMarkdown, writeManyDocuments } from "../tests/e2e/manyDocuments.mjs";
import { answerTime, appMemory, processTree, treeMemory } from "../tests/e2e/memory.mjs";

const runs = Number(process.argv[2] ?? 5);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// About 5 MB of ordinary Markdown: headings, paragraphs, lists, code, tables.
function bigMarkdown(tag) {
  const section = (i) => `## Section ${tag}${i}

A paragraph with **bold**, *emphasis*, \`inline code\` and a link to https://example.org/${i}. ${"Lorem ipsum dolor sit amet, consectetur adipiscing elit. ".repeat(4)}

- first item ${i}
- second item with more words in it
- third item

\`\`\`js
function f${i}(x) {
  return x * ${i} + 1;
}
\`\`\`

| a | b | c |
|---|---|---|
| ${i} | two | three |

`;
  let text = `# Big document ${tag}\n\n`;
  for (let i = 0; text.length < 5_000_000; i++) text += section(i);
  return text;
}

// Opens the tree row `name` and resolves with the milliseconds until the
// rendered document has been painted.
const OPEN_AND_PAINT = `
  const [name, done] = arguments;
  const start = performance.now();
  document.querySelector('.sidebar-item[data-path="' + name + '"]').click();
  const check = () => {
    const article = document.querySelector("article.md-body");
    if (article && article.firstElementChild && article.firstElementChild.textContent.endsWith(name.slice(0, 1))) {
      requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - start)));
    } else {
      setTimeout(check, 5);
    }
  };
  check();`;

// Expands every folder of the root, last first so that the rows above stay put.
const EXPAND_ALL = `
  const [folders, done] = arguments;
  const list = document.querySelector(".file-tree-list > div");
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  (async () => {
    for (let k = folders - 1; k >= 0; k--) {
      list.scrollTop = k * 30;
      let row;
      while (!(row = document.querySelector('.sidebar-item[data-path="d' + String(k).padStart(3, "0") + '"]'))) await frame();
      row.click();
      while (!document.querySelector('.sidebar-item[data-path^="d' + String(k).padStart(3, "0") + '/"]')) await frame();
    }
    list.scrollTop = 0;
    done(list.scrollHeight / 30);
  })();`;

// Scrolls the tree by `step` pixels a frame and records every frame's time.
const SCROLL = `
  const [frames, step, done] = arguments;
  const list = document.querySelector(".file-tree-list > div");
  const times = [];
  let last = performance.now();
  let count = 0;
  const tick = (now) => {
    times.push(now - last);
    last = now;
    list.scrollTop += step;
    if (++count < frames) requestAnimationFrame(tick);
    else done(times.slice(1));
  };
  requestAnimationFrame(tick);`;

// --- Large plain text: first paint, scrolled end, channel against headless read.

// Milliseconds of each of `runs` reads of `file` by the command table without
// a window (quirel-dispatch beside the app), one call after the other.
async function headlessReads(file, home, runs) {
  const tool = spawn(path.join(path.dirname(appBinary()), "quirel-dispatch"), [], {
    env: { ...process.env, HOME: home },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const answers = createInterface({ input: tool.stdout })[Symbol.asyncIterator]();
  const times = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    tool.stdin.write(JSON.stringify({ cmd: "read_file", args: { path: file } }) + "\n");
    const { value } = await answers.next();
    if (!value.startsWith('{"ok":')) throw new Error(`headless read failed: ${value.slice(0, 200)}`);
    times.push(performance.now() - start);
  }
  tool.stdin.end();
  return times;
}

async function largeTextBench(root) {
  const folder = path.join(root, "text");
  await mkdir(folder);
  const file = path.join(folder, "large.txt");
  const text = largePlainText();
  await writeFile(file, text);
  const mib = Buffer.byteLength(text) / 2 ** 20;
  const all = (times) => times.map(Math.round).join(", ");

  const headless = await headlessReads(file, path.join(root, "home"), runs);
  const app = await startApp({ args: [folder], home: path.join(root, "home") });
  try {
    const { driver } = app;
    await driver.wait(() => driver.executeScript("return document.querySelector('.sidebar-item') !== null"), 10_000);
    await driver.manage().setTimeouts({ script: 300_000 });
    const channel = [];
    for (let i = 0; i < runs; i++) {
      const answer = await driver.executeAsyncScript(TIMED_COMMAND, -1_000_000 - i, "read_file", { path: file });
      if (!answer.ok || answer.length !== text.length) throw new Error("the channel read the wrong text");
      channel.push(answer.ms);
    }
    // The question before a file over 5 MiB is answered at once: this times the app, not its reader.
    await driver.executeScript("window.confirm = () => true;");
    const paint = await driver.executeAsyncScript(OPEN_AND_PAINT_TEXT, "large.txt", FIRST_LINE);
    const end = await driver.executeAsyncScript(SCROLL_TO_END, LAST_LINE);
    const rate = (ms) => `${(mib / (ms / 1000)).toFixed(1)} MiB/s`;
    console.log(`open and first paint of a ${mib.toFixed(1)} MiB plain-text file: ${Math.round(paint)} ms`);
    console.log(`scroll to its end until the last line is painted: ${Math.round(end)} ms`);
    console.log(
      `read_file through the channel, median of ${runs}: ${Math.round(median(channel))} ms (${rate(median(channel))}; all: ${all(channel)})`,
    );
    console.log(
      `read_file headless (quirel-dispatch), median of ${runs}: ${Math.round(median(headless))} ms (${rate(median(headless))}; all: ${all(headless)})`,
    );
    console.log(`channel against headless: ${(median(channel) / median(headless)).toFixed(1)}x`);
  } finally {
    await app.stop();
  }
}

// --- End of the large plain text block.

// ----- memory over many different documents -----

const MANY_DOCUMENTS = 300;
const REST_MS = 20_000;

// The PSS of the app's web process alone, where the documents' memory goes.
async function webProcessMemory(home) {
  for (const pid of await processTree(await appProcess(home))) {
    const name = await readFile(`/proc/${pid}/comm`, "latin1").catch(() => "");
    if (name.startsWith("WebKitWebProces")) return (await treeMemory(pid)).pss;
  }
  return 0;
}

async function memoryOverManyDocuments(root) {
  const workspace = path.join(root, "many");
  const documents = await writeManyDocuments(workspace, MANY_DOCUMENTS);
  const home = path.join(root, "home-many");
  const app = await startApp({ args: [workspace], home });
  try {
    const { driver } = app;
    await driver.wait(() => driver.executeScript("return document.querySelector('.sidebar-item') !== null"), 10_000);
    await driver.manage().setTimeouts({ script: 120_000 });
    const figure = async (label) => {
      const { pss, rss } = await appMemory(home);
      const web = await webProcessMemory(home);
      console.log(`${label}: PSS ${Math.round(pss)} MiB (web process ${Math.round(web)} MiB), RSS ${Math.round(rss)} MiB`);
      return pss;
    };
    const start = await figure("memory at start");
    const times = [];
    for (const entry of documents) times.push(await openFromTree(driver, entry));
    console.log(`opening ${documents.length} different documents from the tree: median ${Math.round(median(times))} ms, slowest ${Math.round(Math.max(...times))} ms`);
    const opened = await figure(`memory after ${documents.length} documents`);
    const small = smallestMarkdown(documents);
    await openFromTree(driver, small);
    await new Promise((resolve) => setTimeout(resolve, REST_MS));
    const rested = await figure(`memory after ${REST_MS / 1000} s resting on ${small.name}`);
    console.log(`rested against start: ${(rested / start).toFixed(2)}x (after opening: ${(opened / start).toFixed(2)}x); answer time ${await answerTime(app)} ms`);
    const again = await openFromTree(driver, documents[documents.length - 1]);
    console.log(`re-opening a recent document: ${Math.round(again)} ms`);
  } finally {
    await app.stop();
  }
}

// Opens a 5 MB Markdown document from the tree `runs` times, a and b in turn.
async function markdownBench(root) {
  const docs = path.join(root, "docs");
  await mkdir(docs);
  await writeFile(path.join(docs, "a.md"), bigMarkdown("a"));
  await writeFile(path.join(docs, "b.md"), bigMarkdown("b"));

  const app = await startApp({ args: [docs], home: path.join(root, "home") });
  try {
    const { driver } = app;
    await driver.wait(() => driver.executeScript("return document.querySelector('.sidebar-item') !== null"), 10_000);
    await driver.manage().setTimeouts({ script: 300_000 });
    const times = [];
    for (let i = 0; i < runs; i++) {
      times.push(await driver.executeAsyncScript(OPEN_AND_PAINT, i % 2 ? "b.md" : "a.md"));
    }
    console.log(
      `open and first paint of a 5 MB Markdown file, median of ${runs}: ${Math.round(median(times))} ms` +
        ` (all: ${times.map(Math.round).join(", ")})`,
    );
  } finally {
    await app.stop();
  }
}

// A Markdown table of about 9 MB.
function bigTable() {
  const rows = Array.from({ length: 300_000 }, (_, i) => `| ${i + 1} | cell ${i % 97} | more text ${i % 13} |`);
  return `# Table t\n\n| Row | Name | Note |\n|---|---|---|\n${rows.join("\n")}\n`;
}

// Puts the preview at `share` of its height and resolves with the
// milliseconds until no section in the view waits to be rendered.
const JUMP_AND_RENDER = `
  const [share, done] = arguments;
  const pane = document.querySelector(".md-scroll");
  const start = performance.now();
  pane.scrollTop = (pane.scrollHeight - pane.clientHeight) * share;
  const check = () => {
    const view = pane.getBoundingClientRect();
    const waiting = [...document.querySelectorAll("article.md-body > .md-section")].some((section) => {
      const box = section.getBoundingClientRect();
      return section.childElementCount === 0 && box.bottom > view.top && box.top < view.bottom;
    });
    if (waiting) setTimeout(check, 5);
    else requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - start)));
  };
  check();`;

// Opens the 5 MB document and the 9 MB table `runs` times each: the first
// paint, then jumps through each to a tenth of its height at a time, timing
// until the view's sections are rendered.
async function sectionsBench(root) {
  const docs = path.join(root, "sections");
  await mkdir(docs);
  // Named as OPEN_AND_PAINT knows their first headings to end.
  await writeFile(path.join(docs, "s.md"), bigMarkdown("s"));
  await writeFile(path.join(docs, "t.md"), bigTable());
  const app = await startApp({ args: [docs], home: path.join(root, "home-sections") });
  try {
    const { driver } = app;
    await driver.wait(() => driver.executeScript("return document.querySelector('.sidebar-item') !== null"), 10_000);
    await driver.manage().setTimeouts({ script: 300_000 });
    // The question before a file over 5 MiB is answered at once: this times the app.
    await driver.executeScript("window.confirm = () => true;");
    for (const [name, label] of [["s.md", "5 MB Markdown document"], ["t.md", "9 MB Markdown table"]]) {
      const paints = [];
      const jumps = [];
      for (let i = 0; i < runs; i++) {
        // Another document first, so that each run opens this one anew.
        await driver.executeAsyncScript(OPEN_AND_PAINT, name === "s.md" ? "t.md" : "s.md");
        paints.push(await driver.executeAsyncScript(OPEN_AND_PAINT, name));
        for (let step = 1; step <= 10; step++) jumps.push(await driver.executeAsyncScript(JUMP_AND_RENDER, step / 10));
      }
      const sorted = [...jumps].sort((a, b) => a - b);
      console.log(
        `${label}: first paint median of ${runs} ${Math.round(median(paints))} ms (all: ${paints.map(Math.round).join(", ")}); ` +
          `jump to a tenth further and render the view: median ${Math.round(median(jumps))} ms, ` +
          `95th percentile ${Math.round(sorted[Math.floor(sorted.length * 0.95)])} ms, total ${Math.round(jumps.reduce((a, b) => a + b, 0))} ms`,
      );
    }
  } finally {
    await app.stop();
  }
}

// Scrolls a tree of 200 folders of 500 files, all expanded, against the
// display's own frame time.
async function treeBench(root) {
  const tree = path.join(root, "tree");
  const folders = 200;
  for (let k = 0; k < folders; k++) {
    const folder = path.join(tree, `d${String(k).padStart(3, "0")}`);
    await mkdir(folder, { recursive: true });
    await Promise.all(Array.from({ length: 500 }, (_, i) => writeFile(path.join(folder, `f${i}.md`), "")));
  }
  const app = await startApp({ args: [tree], home: path.join(root, "home") });
  try {
    const { driver } = app;
    await driver.wait(() => driver.executeScript("return document.querySelector('.sidebar-item') !== null"), 10_000);
    await driver.manage().setTimeouts({ script: 300_000 });
    const rows = await driver.executeAsyncScript(EXPAND_ALL, folders);
    // The same loop without scrolling is the yardstick: the display's own frame time.
    const idle = await driver.executeAsyncScript(SCROLL, 300, 0);
    const frames = await driver.executeAsyncScript(SCROLL, 600, 300);
    const describe = (times) => {
      const sorted = [...times].sort((a, b) => a - b);
      const slow = times.filter((ms) => ms > 1.5 * median(idle)).length;
      return `median ${median(times).toFixed(1)} ms, 95th percentile ${sorted[Math.floor(sorted.length * 0.95)].toFixed(1)} ms, ${slow} of ${times.length} frames over 1.5 idle frames`;
    };
    console.log(`idle frames: ${describe(idle)}`);
    console.log(`scrolling ${rows} tree rows by 300 px a frame: ${describe(frames)}`);
  } finally {
    await app.stop();
  }
}

const blocks = { text: largeTextBench, markdown: markdownBench, sections: sectionsBench, tree: treeBench, memory: memoryOverManyDocuments };
const chosen = process.argv.length > 3 ? process.argv.slice(3) : Object.keys(blocks);
for (const name of chosen) if (!blocks[name]) throw new Error(`no block "${name}"; blocks: ${Object.keys(blocks).join(", ")}`);
const root = await mkdtemp(path.join(tmpdir(), "quirel-bench-docs-"));
try {
  for (const name of chosen) await blocks[name](root);
} finally {
  await rm(root, { recursive: true, force: true });
}
