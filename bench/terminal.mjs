// Terminal benchmark in the real window, side by side with a fair bare page:
//  - throughput: `yes | head -c 50M` and `cat` of a 50 MiB file to the last
//    byte drawn in the pane, against xterm.js alone in a bare WebKitGTK page
//    (bench/xterm_bare.html) fed the very bytes the pane gets (each line feed
//    a carriage return and line feed, as the terminal sends them) in 4 KiB
//    chunks, each from the write callback of the one before, and timed to its
//    last byte drawn;
//  - a 60 s flood of `yes`: growth of the host's and web processes' memory,
//    then Ctrl+C as a real key press: until `yes` has gone and until the
//    shell's prompt is drawn;
//  - key press to echo drawn, with four idle sessions (median of 30);
//  - the host's CPU share while idle with those four sessions.
// OUTPUT_MIB (50) and FLOOD_SECONDS (60) change the sizes.
// The bare page's window collects its script heap as the app's does (the
// same engine settings, bench/xterm_bare.cpp); its xterm.js is left as it
// comes, while the pane brings the scroll bar up to date once a frame.
// Measured 2026-12-17 on the shared 8-core machine (load average 3-5, single
// runs vary by 15 % and more), 107 x 9 pane, ratio = pane / bare, side by
// side in four runs each before (whole-heap collections at the engine's
// default heap growth, for the app and the bare page alike) and after:
//   yes | head -c 50M   before 0.82-1.34, after 0.85-1.10
//   cat of 50 MiB       before 0.71-1.01, after 0.79-1.23 (pane 2.0-2.6 s,
//                       from 3.1-4.9 s: both pages collect more cheaply)
//   60 s of yes         host +2 MiB at most both; web process +236-262 MiB
//                       before (256 MiB of garbage piled up between
//                       collections), +20-36 MiB after
//   Ctrl+C              after: yes gone after 62-89 ms, prompt drawn after
//                       68-101 ms (before 56-152 and 83-192 ms)
//   key press to echo   median 20-21 ms with four sessions; idle host CPU 1.1-1.5 %
// Where the pane's time goes during a cat (20 MiB, main thread ~95 % busy):
// parsing in xterm.js 40 %, the events' decoding and hand-over 10 %, drawing
// rows 2 %; the rest is the engine's (collections, moving the events in).
// Tried later the same day and left out, each side by side with the code
// above in three or four interleaved runs (5 s floods), which measured
// yes 1.02-1.30 (pane 15.8-17.8 s) and cat 0.60-0.90 (pane 1.80-2.61 s, the
// bare page itself 1.31-2.33 s under the machine's load):
//   events of up to 1 MiB while behind, written in 256 KiB views: no change
//     (yes 0.97-1.28, cat 0.71-0.95, pane 1.91-2.46 s);
//   writes of 16 KiB (64 KiB), acknowledged every 256 KiB: cat's pane 1.97-2.25
//     s (1.93-2.24 s), within the noise, and yes slower, pane 20.2-20.9 s
//     (17.9-21.4 s).
// Later the same day the page took the output as bytes from the web
// process's extension instead of base64 text in a script call, and the pane
// is timed by the page itself, no longer read every 20 ms. Profiled first
// (perf on the web process's main thread, JSC_logGC): during a cat that
// thread was 95 % busy; beside the bare page it spent some 0.4 s more in the
// kernel, mapping and faulting in each event's shared memory (the base64 text
// moved 2.7 bytes for every byte of output), 0.12-0.18 s in base64 decoding
// and 0.03 s in JSON.parse, and collected 25 times against the bare page's 12.
// The arrays are then lent out of a few reused ones, as the zeroing and first
// touching of a fresh array per event showed in the same profile. Side by
// side, the app before and after, each with this script (cat: 16 runs each,
// interleaved in rounds of four; the rest: three full runs each):
//   cat of 50 MiB       before 0.59-0.97 (median 0.71, pane median 2.24 s),
//                       after 0.75-1.28 (median 0.97, pane median 1.67 s);
//                       bytes without the reused arrays: median 0.94 (8 runs)
//   yes | head -c 50M   before 1.02-1.29, after 1.06-1.27
//   60 s of yes         web process +28-45 MiB before, +30-33 MiB after
//                       (host under 3 MiB)
//   Ctrl+C              after: yes gone after 52-67 ms, prompt after 68-93 ms
//   key press to echo   median 19-21 ms; idle host CPU 1.1-1.4 %
// Usage: QUIREL_BIN=build/quirel dbus-run-session -- xvfb-run -a -s "-screen 0 1280x900x24" \
//          node bench/terminal.mjs [BUILD_DIR]
import { execFile } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { promisify } from "node:util";
import { By, Key } from "../tests/e2e/node_modules/selenium-webdriver/index.js";
import { appProcess, appProcesses, pressChord, residentBytes, running, startApp } from "../tests/e2e/harness.mjs";

const HERE = path.dirname(fileURLToPath(import.meta.url));
const buildDir = path.resolve(process.argv[2] ?? path.join(HERE, "../build"));
const BLOCK = 4096;
const MIB = Number(process.env.OUTPUT_MIB ?? 50);
const REPEAT = (MIB * 1024 * 1024) / BLOCK;
const FLOOD_SECONDS = Number(process.env.FLOOD_SECONDS ?? 60);
const IDLE_SECONDS = 10;
const ECHOES = 30;
const TICKS = 100; // clock ticks per second of /proc/<pid>/stat
const PROMPT = "PROMPT>";

const run = promisify(execFile);
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function waitFor(check, what, timeout = 120_000, every = 20) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check().catch(() => null);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await pause(every);
  }
}

// The output blocks: `yes` as head cuts it, and a file of varied lines.
const yesBlock = Buffer.from("y\n".repeat(BLOCK / 2));
function textBlock() {
  let text = "";
  for (let i = 0; text.length < BLOCK; i++) text += `${i} ${"the quick brown fox jumps ".repeat((i % 3) + 1)}\n`;
  const cut = text.slice(0, BLOCK - 1) + "\n";
  return Buffer.from(cut);
}

const rowsOf = (driver, pane = 0) =>
  driver.executeScript(
    "const p = document.querySelectorAll('.terminal-pane')[arguments[0]]; return [...p.querySelectorAll('.xterm-rows > div')].map((r) => r.textContent)",
    pane,
  );
const lastLine = async (driver) => (await rowsOf(driver)).map((row) => row.trimEnd()).filter(Boolean).at(-1) ?? "";

async function typeInFirstPane(driver, text) {
  await (await driver.findElement(By.css(".terminal-pane"))).click();
  await driver.actions().sendKeys(text).perform();
}

async function cpuTicks(pid) {
  const fields = (await readFile(`/proc/${pid}/stat`, "utf8")).split(") ")[1].split(" ");
  return Number(fields[11]) + Number(fields[12]); // utime + stime
}

// Milliseconds from Enter to the marker the command line prints last. The
// page notes when the marker is drawn, and is asked only a few times a second:
// reading its rows every few milliseconds took time from the pane, which the
// bare page never gives.
async function appOutput(driver, command, marker) {
  await typeInFirstPane(driver, `clear${Key.ENTER}`);
  await waitFor(async () => (await lastLine(driver)) === PROMPT, "a clear screen");
  await driver.executeScript(
    `const [expected] = arguments;
     window.__drawn = 0;
     const rows = document.querySelector('.terminal-pane .xterm-rows');
     const seen = new MutationObserver(() => {
       if (![...rows.children].some((row) => row.textContent.startsWith(expected))) return;
       window.__drawn = Date.now();
       seen.disconnect();
     });
     seen.observe(rows, { childList: true, subtree: true, characterData: true });`,
    `${marker}-2`,
  );
  const start = Date.now();
  await driver.actions().sendKeys(`${command}; echo ${marker}-$((1+1))${Key.ENTER}`).perform();
  return (await waitFor(() => driver.executeScript("return window.__drawn"), marker, 900_000, 250)) - start;
}

async function bareOutput(block, size) {
  const page = pathToFileURL(path.join(HERE, "xterm_bare.html"));
  page.search = new URLSearchParams({ block: block.toString("base64"), repeat: REPEAT, rows: size.rows, cols: size.cols });
  const { stdout } = await run(path.join(buildDir, "bench/quirel_xterm_bare"), [page.href], {
    env: { ...process.env, WEBKIT_DISABLE_DMABUF_RENDERER: "1", NO_AT_BRIDGE: "1" },
    timeout: 900_000,
    maxBuffer: 1 << 20,
  });
  return Number(stdout.trim());
}

async function flood(app) {
  const { driver, home } = app;
  await typeInFirstPane(driver, `clear; yes${Key.ENTER}`);
  await waitFor(() => running("yes", home), "yes");
  const [host, ...web] = await appProcesses(home);
  const sample = async () => ({ host: await residentBytes([host]), web: await residentBytes(web) });
  const before = await sample();
  const most = { ...before };
  for (const end = Date.now() + FLOOD_SECONDS * 1000; Date.now() < end; ) {
    await pause(500);
    const now = await sample();
    most.host = Math.max(most.host, now.host);
    most.web = Math.max(most.web, now.web);
  }
  await pressChord(driver, Key.CONTROL, "c");
  const pressed = Date.now();
  await waitFor(async () => !(await running("yes", home)), "yes to end", 600_000, 5);
  const gone = Date.now() - pressed;
  await waitFor(async () => (await lastLine(driver)) === PROMPT, "the prompt", 600_000, 10);
  const prompt = Date.now() - pressed;
  await pause(5000);
  const settled = await sample();
  return { before, most, settled, gone, prompt };
}

// Key press to its echo drawn in pane 0, while the other sessions idle.
async function echoLatencies(driver) {
  await typeInFirstPane(driver, `clear${Key.ENTER}`);
  await waitFor(async () => (await lastLine(driver)) === PROMPT, "a clear screen");
  const times = [];
  for (let i = 1; i <= ECHOES; i++) {
    await driver.executeScript(
      `const [expected] = arguments;
       window.__echoed = 0;
       const rows = document.querySelector('.terminal-pane .xterm-rows');
       const seen = new MutationObserver(() => {
         if (!rows.textContent.replace(/\u00a0/g, " ").includes(expected)) return;
         window.__echoed = Date.now();
         seen.disconnect();
       });
       seen.observe(rows, { childList: true, subtree: true, characterData: true });`,
      `${PROMPT} ${"x".repeat(i)}`,
    );
    const pressed = Date.now();
    await driver.actions().sendKeys("x").perform();
    times.push((await waitFor(() => driver.executeScript("return window.__echoed"), "the echo", 10_000, 2)) - pressed);
    await pause(50);
  }
  await driver.actions().keyDown(Key.CONTROL).sendKeys("u").keyUp(Key.CONTROL).perform();
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

const root = await mkdtemp(path.join(tmpdir(), "quirel-bench-terminal-"));
const home = path.join(root, "home");
await mkdir(home, { recursive: true });
const text = textBlock();
await writeFile(path.join(root, "text.txt"), Buffer.concat(Array.from({ length: REPEAT }, () => text)));
const app = await startApp({ home, args: [root], env: { SHELL: "/bin/sh", ENV: "" } });
try {
  const { driver } = app;
  await (await driver.findElement(By.css('button[title^="Developer Mode"]'))).click();
  await waitFor(() => driver.findElement(By.css(".terminal-pane .xterm-rows")), "the terminal");
  await typeInFirstPane(driver, `PS1='${PROMPT} '; stty size${Key.ENTER}`);
  const sizeLine = await waitFor(async () => (await rowsOf(driver)).find((row) => /^\d+ \d+\s*$/.test(row)), "the size");
  const [rows, cols] = sizeLine.trim().split(" ").map(Number);
  const size = { rows, cols };
  console.log(`pane: ${cols} columns, ${rows} rows`);

  // Each figure is printed as soon as it is known.
  for (const [name, command, block] of [
    [`yes | head -c ${MIB}M`, `yes | head -c ${MIB * 1048576}`, yesBlock],
    [`cat of a ${MIB} MiB file`, `cat ${path.join(root, "text.txt")}`, text],
  ]) {
    const inApp = await appOutput(driver, command, "done");
    const bare = await bareOutput(block, size);
    console.log(`${name}: pane ${(inApp / 1000).toFixed(2)} s, bare page ${(bare / 1000).toFixed(2)} s, ` +
      `throughput pane / bare ${(bare / inApp).toFixed(2)}`);
  }

  const { before, most, settled, gone, prompt } = await flood(app);
  const mib = (bytes) => `${(bytes / 1048576).toFixed(1)} MiB`;
  console.log(`${FLOOD_SECONDS} s of yes: growth at most: host ${mib(most.host - before.host)}, web processes ` +
    `${mib(most.web - before.web)}; 5 s after Ctrl+C: host ${mib(settled.host - before.host)}, web processes ` +
    `${mib(settled.web - before.web)}`);
  console.log(`Ctrl+C: yes gone after ${gone} ms, prompt drawn after ${prompt} ms`);

  for (let i = 0; i < 3; i++) await (await driver.findElement(By.css('.terminal-tabbar button[title="Add Pane"]'))).click();
  await waitFor(async () => (await driver.findElements(By.css(".terminal-pane .xterm-rows"))).length === 4, "four panes");
  await pause(3000);
  console.log(`key press to echo drawn, four sessions: median ${await echoLatencies(driver)} ms`);

  const pid = await appProcess(home);
  const ticks = await cpuTicks(pid);
  const began = Date.now();
  await pause(IDLE_SECONDS * 1000);
  const used = (await cpuTicks(pid)) - ticks;
  console.log(`host CPU while idle, four sessions: ${((100 * used) / TICKS / ((Date.now() - began) / 1000)).toFixed(2)} %`);
} finally {
  await app.stop();
  await rm(root, { recursive: true, force: true });
}
