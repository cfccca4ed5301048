// Memory of a running app: its host process and every process below it (the
// web and network processes), read from smaps_rollup, in MiB.
import { readFile, readdir } from "node:fs/promises";
import path from "node:path";
import { appProcess, appProcesses } from "./harness.mjs";

async function parents() {
  const parentOf = new Map();
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, "latin1").catch(() => "");
    // The name in parentheses may hold spaces; the fields after it do not.
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    if (fields.length > 1) parentOf.set(entry, fields[1]);
  }
  return parentOf;
}

export async function processTree(root) {
  const parentOf = await parents();
  const tree = [String(root)];
  for (let i = 0; i < tree.length; i++) {
    for (const [child, parent] of parentOf) if (parent === tree[i]) tree.push(child);
  }
  return tree;
}

async function rollup(pid) {
  const text = await readFile(`/proc/${pid}/smaps_rollup`, "latin1").catch(() => "");
  const kib = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(text)?.[1] ?? 0);
  return { pss: kib("Pss"), rss: kib("Rss") };
}

export async function treeMemory(root) {
  let pss = 0;
  let rss = 0;
  for (const pid of await processTree(root)) {
    const figures = await rollup(pid);
    pss += figures.pss;
    rss += figures.rss;
  }
  return { pss: pss / 1024, rss: rss / 1024 };
}

// The memory of the app whose HOME is `home`.
export async function appMemory(home) {
  return treeMemory(await appProcess(home));
}

// Milliseconds until one command is answered through the page's
// channel: the window is responsive when this stays small.
export async function answerTime(app, cmd = "get_debug_logs", args = {}) {
  const started = Date.now();
  await app.invoke(cmd, args);
  return Date.now() - started;
}

// The X server the tests' windows draw on: the host waits for its replies.
let displayServer;
async function displayServerProcess() {
  const display = `:${(process.env.DISPLAY ?? "").replace(/^.*:/, "").split(".")[0]}`;
  if (displayServer?.display === display) return displayServer.pid;
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const argv = (await readFile(`/proc/${entry}/cmdline`, "latin1").catch(() => "")).split("\0");
    if (/^X(vfb|org)$/.test(path.basename(argv[0])) && argv.includes(display)) {
      displayServer = { display, pid: entry };
      return entry;
    }
  }
  return null;
}

// Milliseconds the main thread of each of `pids` has spent ready to run but
// waiting for a processor (the second figure of schedstat, in ns).
async function queuedMs(pids) {
  return Promise.all(
    pids.map(async (pid) => {
      const text = await readFile(`/proc/${pid}/task/${pid}/schedstat`, "latin1").catch(() => "");
      return Number(text.split(" ")[1] ?? 0) / 1e6;
    }),
  );
}

// One command's answer time, and the part of it that was the window's own:
// what is left after the longest time any of the main threads that pass the
// command on (the host's, its web processes' and the X server's) waited for a
// processor meanwhile. On a loaded machine the window's work waits for a
// processor as long as the load holds it, which a round trip of the idle
// window measured before does not show: the scheduler runs a thread that
// wakes for a moment at once, and shares the processor out to one that works.
// Those threads often wait at the same time, so their waits are not added up;
// whatever the window does or waits for itself stays in.
export async function ownAnswerTime(app, cmd = "get_debug_logs", args = {}) {
  const pids = await appProcesses(app.home);
  const server = await displayServerProcess();
  if (server) pids.push(server);
  const before = await queuedMs(pids);
  const answerMs = await answerTime(app, cmd, args);
  const after = await queuedMs(pids);
  const queued = Math.max(0, ...after.map((ms, i) => ms - before[i]));
  return { answerMs, ownMs: Math.max(0, Math.round(answerMs - queued)) };
}

// How much slower than an idle machine this one is now: the slowest of a few
// answers of the idle window, as a share of what an idle machine's slowest
// is allowed to be. At least 1. A time bound multiplied by it holds on a
// loaded machine, where both sides slow alike, and still fails a window that
// stops answering for many times longer than it would idle.
const IDLE_ANSWER_ALLOWANCE_MS = 100;
export async function slowdown(app, samples = 10) {
  let slowest = 0;
  for (let i = 0; i < samples; i++) {
    slowest = Math.max(slowest, await answerTime(app));
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return Math.max(1, slowest / IDLE_ANSWER_ALLOWANCE_MS);
}
