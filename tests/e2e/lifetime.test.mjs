// Nothing the app starts outlives it, however it ends: an MCP server behind a
// shell, both deaf to SIGTERM and to the end of their input, is gone (by
// process and by process group) after the in-app relaunch followed by Ctrl+Q
// on the window, and after the app is killed outright. The relaunched app
// keeps its program's name.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readFile, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import { appProcess, dataDir, pressOnWindow, startApp, waitFor } from "./harness.mjs";

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const FIXTURE = path.join(REPO, "tests/mcp-peers/fixture-server.mjs");

const recorded = async (file) =>
  (await readFile(file, "utf8").catch(() => ""))
    .split("\n")
    .filter(Boolean)
    .map(Number);

// State and process group of a process; null once it is gone.
async function statOf(pid) {
  const stat = await readFile(`/proc/${pid}/stat`, "utf8").catch(() => "");
  if (!stat) return null;
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return { state: fields[0], group: Number(fields[2]) };
}

const ended = async (pid) => {
  const stat = await statOf(pid);
  return stat === null || stat.state === "Z" || stat.state === "X";
};

async function groupEnded(group) {
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await statOf(entry);
    if (stat && stat.group === group && stat.state !== "Z" && stat.state !== "X") return false;
  }
  return true;
}

// A home whose MCP list holds the deaf server, recording its processes.
async function homeWithDeafServer() {
  const home = await mkdtemp(path.join(tmpdir(), "quirel-lifetime-"));
  const pids = path.join(home, "pids");
  await mkdir(dataDir(home), { recursive: true });
  const server = {
    id: "deaf",
    name: "deaf",
    command: "sh",
    args: ["-c", `trap '' TERM; echo $$ >> '${pids}'; node '${FIXTURE}' lingering; true`],
    env: { FIXTURE_PID_FILE: pids },
    enabled: true,
    transport: "stdio",
  };
  await writeFile(path.join(dataDir(home), "mcp-servers.json"), JSON.stringify([server], null, 2));
  return { home, pids };
}

async function assertAllEnded(pids) {
  const started = await recorded(pids);
  const groups = new Set();
  for (const pid of started) {
    const stat = await statOf(pid);
    if (stat) groups.add(stat.group);
  }
  for (const pid of started) await waitFor(() => ended(pid), `process ${pid} to end`);
  for (const group of groups) await waitFor(() => groupEnded(group), `process group ${group} to end`);
}

describe("children end with the app", () => {
  it("after the in-app relaunch and Ctrl+Q, keeping the program's name", async () => {
    const { home, pids } = await homeWithDeafServer();
    const app = await startApp({ home });
    try {
      await waitFor(async () => (await recorded(pids)).length >= 2, "the server and its shell");
      const host = Number(await appProcess(home));
      await app.invoke("framework:relaunch").catch(() => {});
      await waitFor(async () => (await recorded(pids)).length >= 4, "the relaunched app's server");
      const first = (await recorded(pids)).slice(0, 2);
      for (const pid of first) await waitFor(() => ended(pid), `the first run's process ${pid} to end`);
      assert.equal((await readFile(`/proc/${host}/comm`, "utf8")).trim(), "quirel");
      // Pressed until the relaunched window takes it: the window can be gone
      // before the key's release reaches it, which xdotool reports as an
      // error; the app's end is the check.
      await waitFor(async () => {
        await pressOnWindow(home, "ctrl+q").catch(() => {});
        return ended(host);
      }, "the relaunched app to end on Ctrl+Q", 30_000);
      await assertAllEnded(pids);
    } finally {
      await app.stop();
      await rm(home, { recursive: true, force: true });
    }
  });

  it("after the app is killed outright", async () => {
    const { home, pids } = await homeWithDeafServer();
    const app = await startApp({ home });
    try {
      await waitFor(async () => (await recorded(pids)).length >= 2, "the server and its shell");
      process.kill(Number(await appProcess(home)), "SIGKILL");
      await assertAllEnded(pids);
    } finally {
      await app.stop();
      await rm(home, { recursive: true, force: true });
    }
  });
});
