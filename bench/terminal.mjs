// Terminal benchmark in the real window: the time for the output of
// `yes | head -c 50M` to reach the rendered pane, against xterm.js alone in a
// bare WebKitGTK page fed the same bytes (bench/xterm_bare.html), and the
// host's CPU share while idle with four open sessions.
// Usage: QUIREL_BIN=build/quirel dbus-run-session -- xvfb-run -a -s "-screen 0 1280x900x24" \
//          node bench/terminal.mjs [BUILD_DIR]
// Measured 2026-12-16 on the shared 8-core build machine (load average ~40):
// 50 MiB to the rendered pane in 38.1 s (1.3 MiB/s); host CPU 1.7 % while
// idle with four sessions. The bare page, fed all 50 MiB at once, had not
// finished after 600 s (1 MiB alone took 4.3 s), so on that machine the
// ratio app / bare was below 0.07.
import { execFileSync } from "node:child_process";
import { mkdir, mkdtemp, readdir, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { By, Key } from "../tests/e2e/node_modules/selenium-webdriver/index.js";
import { appBinary, startApp } from "../tests/e2e/harness.mjs";

const HERE = path.dirname(fileURLToPath(import.meta.url));
const buildDir = path.resolve(process.argv[2] ?? path.join(HERE, "../build"));
const BYTES = 50 * 1024 * 1024;
const IDLE_SECONDS = 10;
const TICKS = 100; // clock ticks per second of /proc/<pid>/stat

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function waitFor(check, what, timeout = 120_000, every = 50) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check().catch(() => null);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await pause(every);
  }
}

// The app started for `home`: the process running the binary with that HOME.
async function hostPid(home) {
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const exe = await readFile(`/proc/${entry}/cmdline`, "utf8");
      if (!exe.startsWith(appBinary())) continue;
      const env = await readFile(`/proc/${entry}/environ`, "utf8");
      if (env.split("\0").includes(`HOME=${home}`)) return Number(entry);
    } catch {
      // gone, or not ours to read
    }
  }
  throw new Error("the app's process was not found");
}

async function cpuTicks(pid) {
  const fields = (await readFile(`/proc/${pid}/stat`, "utf8")).split(") ")[1].split(" ");
  return Number(fields[11]) + Number(fields[12]); // utime + stime
}

const screenText = (driver) =>
  driver.executeScript(
    "return [...document.querySelectorAll('.terminal-pane')].filter((p) => p.offsetParent).map((p) => p.querySelector('.xterm-rows')?.textContent ?? '').join('\\n')",
  );

async function typeInFirstPane(driver, text) {
  await (await driver.findElement(By.css(".terminal-pane"))).click();
  await driver.actions().sendKeys(text).perform();
}

async function appThroughput(app) {
  const { driver } = app;
  await (await driver.findElement(By.css('button[title^="Developer Mode"]'))).click();
  await waitFor(() => driver.findElement(By.css(".terminal-pane .xterm-rows")), "the terminal");
  await typeInFirstPane(driver, `echo ready-$((1))${Key.ENTER}`);
  await waitFor(async () => (await screenText(driver)).includes("ready-1"), "the shell");
  const size = await driver.executeScript(
    "const rows = document.querySelectorAll('.terminal-pane .xterm-rows > div'); return rows.length",
  );
  const start = Date.now();
  await typeInFirstPane(driver, `clear; yes | head -c ${BYTES}; echo done-$((2))${Key.ENTER}`);
  await waitFor(async () => (await screenText(driver)).includes("done-2"), "the end of the output", 600_000, 20);
  return { ms: Date.now() - start, rows: size };
}

async function idleCpu(app) {
  const { driver, home } = app;
  for (let i = 0; i < 3; i++) await (await driver.findElement(By.css('.terminal-tabbar button[title="Add Pane"]'))).click();
  await waitFor(async () => (await driver.findElements(By.css(".terminal-pane .xterm-rows"))).length === 4, "four panes");
  await pause(3000);
  const pid = await hostPid(home);
  const before = await cpuTicks(pid);
  const began = Date.now();
  await pause(IDLE_SECONDS * 1000);
  const used = (await cpuTicks(pid)) - before;
  return (100 * used) / TICKS / ((Date.now() - began) / 1000);
}

function bareThroughput(rows) {
  const page = pathToFileURL(path.join(HERE, "xterm_bare.html"));
  page.search = `bytes=${BYTES}&rows=${rows}`;
  const output = execFileSync(path.join(buildDir, "bench/quirel_xterm_bare"), [page.href], {
    encoding: "utf8",
    env: { ...process.env, WEBKIT_DISABLE_DMABUF_RENDERER: "1", NO_AT_BRIDGE: "1" },
    timeout: 600_000,
  });
  return Number(output.trim());
}

const root = await mkdtemp(path.join(tmpdir(), "quirel-bench-terminal-"));
const home = path.join(root, "home");
await mkdir(home, { recursive: true });
const app = await startApp({ home, args: [root], env: { SHELL: "/bin/sh" } });
try {
  // Each figure is printed as soon as it is known.
  const inApp = await appThroughput(app);
  console.log(`yes | head -c 50M to the rendered pane: ${(inApp.ms / 1000).toFixed(2)} s (${(BYTES / 1048576 / (inApp.ms / 1000)).toFixed(1)} MiB/s)`);
  const cpu = await idleCpu(app);
  console.log(`host CPU while idle, four sessions:     ${cpu.toFixed(2)} %`);
  const bare = bareThroughput(inApp.rows);
  console.log(`the same bytes in bare xterm.js:        ${(bare / 1000).toFixed(2)} s (${(BYTES / 1048576 / (bare / 1000)).toFixed(1)} MiB/s)`);
  console.log(`ratio app / bare:                       ${(inApp.ms / bare).toFixed(2)}`);
} finally {
  await app.stop();
  await rm(root, { recursive: true, force: true });
}
