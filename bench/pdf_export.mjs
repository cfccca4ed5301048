// PDF export benchmark in the real window: a Markdown document of 16 A4
// pages, and one of pictures (a 2100 × 2100 PNG, a 493 × 312 JPEG, an SVG and
// a 48 px PNG), each exported to PDF, timed from the key press to the success
// toast, with the longest stall of the page's main thread meanwhile (how long
// the window could not react to anything).
// Usage: QUIREL_BIN=build/quirel dbus-run-session -- xvfb-run -a -s "-screen 0 1280x900x24" node bench/pdf_export.mjs [RUNS]
import { execFile } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { startApp } from "../tests/e2e/harness.mjs";
import { sixteenPages } from "../tests/e2e/longDocument.mjs";
import { encodePng } from "../tests/e2e/screenshot.mjs";

const run = promisify(execFile);
const runs = Number(process.argv[2] ?? 3);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// A PNG of one colour.
function solidPng(width, height, rgb) {
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => rgb).flat())]);
  return encodePng(width, height, Buffer.concat(Array.from({ length: height }, () => row)));
}

// A JPEG of one colour, as the page's own encoder writes it.
const JPEG_IN_PAGE = `
  const canvas = document.createElement("canvas");
  [canvas.width, canvas.height] = [493, 312];
  const context = canvas.getContext("2d");
  context.fillStyle = "rgb(40, 150, 200)";
  context.fillRect(0, 0, 493, 312);
  return canvas.toDataURL("image/jpeg", 0.95).split(",")[1];`;

async function jpegFromPage() {
  const app = await startApp();
  try {
    return Buffer.from(await app.driver.executeScript(JPEG_IN_PAGE), "base64");
  } finally {
    await app.stop();
  }
}

async function writePictures(folder) {
  await writeFile(path.join(folder, "plot.png"), solidPng(2100, 2100, [200, 40, 160]));
  await writeFile(path.join(folder, "photo.jpg"), await jpegFromPage());
  await writeFile(
    path.join(folder, "drawing.svg"),
    '<svg xmlns="http://www.w3.org/2000/svg" width="300" height="120"><rect width="300" height="120" fill="rgb(120,200,40)"/></svg>',
  );
  await writeFile(path.join(folder, "icon.png"), solidPng(48, 48, [240, 120, 40]));
  return ["plot.png", "photo.jpg", "drawing.svg", "icon.png"].map((file) => `![${file}](${file})\n`).join("\n");
}

// Starts the export with the window's own shortcut and resolves with the
// milliseconds until the toast and the longest main-thread stall.
const EXPORT_AND_WATCH = `
  const done = arguments[arguments.length - 1];
  const start = performance.now();
  let last = start;
  let longest = 0;
  const tick = setInterval(() => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
  }, 10);
  document.dispatchEvent(new KeyboardEvent("keydown", { key: "E", code: "KeyE", ctrlKey: true, shiftKey: true, bubbles: true }));
  const check = () => {
    if (document.body.innerText.includes("Exported as PDF")) {
      clearInterval(tick);
      done([performance.now() - start, Math.max(longest, performance.now() - last)]);
    } else if (document.body.innerText.includes("Export failed")) {
      clearInterval(tick);
      done(null);
    } else {
      setTimeout(check, 20);
    }
  };
  check();`;

// Exports `name` (its text from `write`, given its folder) `runs` times.
async function measure(name, write) {
  const home = await mkdtemp(path.join(tmpdir(), "quirel-bench-pdf-"));
  const documentPath = path.join(home, name);
  const outputs = Array.from({ length: runs }, (_, i) => path.join(home, `out-${i}.pdf`));
  const answers = path.join(home, "answers.jsonl");
  await writeFile(answers, outputs.map((output) => JSON.stringify(output)).join("\n"));
  await writeFile(documentPath, await write(home));
  const app = await startApp({ home, args: [documentPath], env: { QUIREL_TEST_DIALOG_ANSWERS: answers } });
  try {
    await app.driver.wait(() => app.driver.executeScript("return !!document.querySelector('article.md-body > *')"), 30_000);
    await app.driver.wait(
      () => app.driver.executeScript("return [...document.querySelectorAll('article.md-body img')].every((i) => i.complete && i.naturalWidth > 0)"),
      30_000,
    );
    await app.driver.manage().setTimeouts({ script: 600_000 });
    const times = [];
    const stalls = [];
    for (let i = 0; i < runs; i++) {
      const measured = await app.driver.executeAsyncScript(EXPORT_AND_WATCH);
      if (!measured) throw new Error("the export failed");
      times.push(measured[0]);
      stalls.push(measured[1]);
      // The toast must be gone before the next run looks for it.
      await app.driver.wait(async () => !(await app.driver.executeScript("return document.body.innerText.includes('Exported as PDF')")), 15_000);
    }
    const { stdout } = await run("pdfinfo", [outputs[0]]);
    const pages = Number(stdout.match(/^Pages:\s+(\d+)/m)[1]);
    console.log(`pdf export of ${name}, ${pages} pages: median ${Math.round(median(times))} ms over ${runs} runs (${times.map(Math.round).join(", ")})`);
    console.log(`longest main-thread stall: median ${Math.round(median(stalls))} ms (${stalls.map(Math.round).join(", ")})`);
  } finally {
    await app.stop();
    await rm(home, { recursive: true, force: true });
  }
}

await measure("sixteen.md", async () => sixteenPages());
await measure("pictures.md", writePictures);
