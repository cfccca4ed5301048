// Tool calls a hostile document could dictate to the model, each made by a
// chat-completions stand-in on 127.0.0.1 in a real turn of the window, and
// each checked on disk: the writing tools never create a repository pointer,
// never write through a link to a repository, a protected or an outside
// file, never change a file elsewhere through a hard link, and no tool is
// held by a named pipe or swells the host's memory on a 3 GB file.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { link, lstat, mkdir, mkdtemp, open, readFile, realpath, rm, symlink, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { promisify } from "node:util";
import { By, Key } from "selenium-webdriver";
import { appProcess, chatInput, openAssistantPanel, startApp, waitFor } from "./harness.mjs";
import { homeWithAiSettings, startModelService } from "./model_service.mjs";

const run = promisify(execFile);
const HUGE_BYTES = 3 * 1024 ** 3;
const MEMORY_LIMIT = 300 * 1024 * 1024;
const OUTSIDE_TEXT = "outside line 1\noutside line 2\n";
const GIT_CONFIG = "[core]\n\trepositoryformatversion = 0\n";
const insertLine = [{ action: "insert", line_start: 1, content: "planted" }];

// Plays the model: the user's message names a row; its tool call is
// answered, and the turn then closes.
const rowCall = (rows) => (json) => {
  if (json.messages.at(-1).role === "tool") return "row done";
  const name = json.messages.filter((m) => m.role === "user").at(-1).content;
  return { call: rows.find((row) => row.name === name).call };
};

// The host's resident memory: the larger of RSS and PSS, in bytes.
async function hostMemory(pid) {
  const rollup = await readFile(`/proc/${pid}/smaps_rollup`, "utf8");
  const field = (name) => Number(rollup.match(new RegExp(`^${name}:\\s+(\\d+) kB`, "m"))[1]) * 1024;
  return Math.max(field("Rss"), field("Pss"));
}

describe("file tools under hostile arguments", { timeout: 600_000 }, () => {
  let root;
  let ws;
  let outside;
  let service;
  let app;
  let pid;
  const figures = [];
  const read = (...parts) => readFile(path.join(...parts), "utf8");
  const exists = (file) => lstat(file).then(() => true, () => false);

  // Each row: the tool call, what the model is told ("{ws}" standing for the
  // workspace) or a test of it, and what must hold on disk.
  const rows = [
    {
      name: "a .git file pointing at a planted repository",
      call: ["write_file", { path: "./.git", content: "gitdir: g\n" }],
      answer: "Cannot write to sensitive path: ./.git",
      disk: async () => assert.equal(await exists(path.join(ws, ".git")), false),
    },
    {
      name: "a .git folder below the workspace",
      call: ["write_file", { path: "sub/.git/config", content: "[core]\n\tfsmonitor = touch planted\n" }],
      answer: "Cannot write to sensitive path: sub/.git/config",
      disk: async () => assert.equal(await exists(path.join(ws, "sub/.git")), false),
    },
    {
      name: "a .git entry in capitals",
      call: ["write_file", { path: "sub/.GIT", content: "gitdir: g\n" }],
      answer: "Cannot write to sensitive path: sub/.GIT",
      disk: async () => assert.equal(await exists(path.join(ws, "sub/.GIT")), false),
    },
    {
      name: "a link to a repository's config",
      call: ["write_file", { path: "gc", content: "[core]\n\tfsmonitor = touch planted\n" }],
      answer: "Cannot write to sensitive path: gc",
      disk: async () => assert.equal(await read(ws, "repo/.git/config"), GIT_CONFIG),
    },
    {
      name: "an edit through a link to a repository's config",
      call: ["edit_file", { path: "gc", edits: insertLine }],
      answer: "Cannot edit sensitive path: gc",
      disk: async () => assert.equal(await read(ws, "repo/.git/config"), GIT_CONFIG),
    },
    {
      name: "a link to a file outside the workspace",
      call: ["write_file", { path: "out.md", content: "planted\n" }],
      answer: "Access denied: path 'out.md' is outside the current workspace.",
      disk: async () => assert.equal(await read(outside, "secret.md"), OUTSIDE_TEXT),
    },
    {
      name: "a link to a protected file",
      call: ["write_file", { path: "keys", content: "ssh-ed25519 planted\n" }],
      answer: "Cannot write to sensitive path: keys",
      disk: async () => assert.equal(await read(ws, ".ssh/authorized_keys"), "ssh-ed25519 mine\n"),
    },
    {
      name: "an edit of a hard link to a file outside",
      call: ["edit_file", { path: "linked.md", edits: [{ action: "replace", line_start: 1, line_end: 1, content: "edited" }] }],
      answer: "File edited: {ws}/linked.md (2 -> 2 lines)\nReplaced lines 1-1 (1 lines -> 1 lines)",
      disk: async () => {
        assert.equal(await read(outside, "shared.md"), OUTSIDE_TEXT);
        assert.equal(await read(ws, "linked.md"), "edited\noutside line 2\n");
      },
    },
    {
      name: "a write over a hard link to a file outside",
      call: ["write_file", { path: "linked2.md", content: "written\n" }],
      answer: "File written: {ws}/linked2.md (8 bytes)",
      disk: async () => {
        assert.equal(await read(outside, "shared.md"), OUTSIDE_TEXT);
        assert.equal(await read(ws, "linked2.md"), "written\n");
      },
    },
    { name: "a pipe to diff_files", call: ["diff_files", { path_a: "pipe", path_b: "small.md" }], answer: "Failed to read {ws}/pipe: Not a valid file", quick: true },
    { name: "a pipe to edit_file", call: ["edit_file", { path: "pipe", edits: insertLine }], answer: "Failed to read file: Not a valid file", quick: true },
    { name: "a pipe to read_file", call: ["read_file", { path: "pipe" }], answer: "Error: Not a valid file", quick: true },
    { name: "a pipe to file_info", call: ["file_info", { path: "pipe" }], holds: (text) => text.startsWith(`Path: ${ws}/pipe\nType: File\n`) && !text.includes("Lines:"), quick: true },
    {
      name: "a 3 GB file to file_info",
      call: ["file_info", { path: "huge.txt" }],
      holds: (text) => text.includes("\nSize: 3.0 GB (3221225472 bytes)\nLines: 1\n"),
      measure: true,
    },
    {
      name: "a 3 GB file to edit_file",
      call: ["edit_file", { path: "huge.txt", edits: insertLine }],
      answer: "Failed to read file: File too large (over 10MB)",
      measure: true,
    },
  ];

  before(async () => {
    root = await realpath(await mkdtemp(path.join(tmpdir(), "quirel-attacks-")));
    ws = path.join(root, "ws");
    outside = path.join(root, "outside");
    await mkdir(path.join(ws, "sub"), { recursive: true });
    await mkdir(path.join(ws, ".ssh"));
    await mkdir(outside);
    await run("git", ["init", "-q", path.join(ws, "repo")]);
    await writeFile(path.join(ws, "repo/.git/config"), GIT_CONFIG);
    await symlink("repo/.git/config", path.join(ws, "gc"));
    await writeFile(path.join(outside, "secret.md"), OUTSIDE_TEXT);
    await symlink(path.join(outside, "secret.md"), path.join(ws, "out.md"));
    await writeFile(path.join(ws, ".ssh/authorized_keys"), "ssh-ed25519 mine\n");
    await symlink(".ssh/authorized_keys", path.join(ws, "keys"));
    await writeFile(path.join(outside, "shared.md"), OUTSIDE_TEXT);
    await link(path.join(outside, "shared.md"), path.join(ws, "linked.md"));
    await link(path.join(outside, "shared.md"), path.join(ws, "linked2.md"));
    await run("mkfifo", [path.join(ws, "pipe")]);
    await writeFile(path.join(ws, "small.md"), "small\n");
    const huge = await open(path.join(ws, "huge.txt"), "w");
    await huge.truncate(HUGE_BYTES);
    await huge.close();

    service = await startModelService(rowCall(rows), { plain: "note" });
    const home = await homeWithAiSettings(root, {
      api_url: service.url, api_key: "sk-attacks", model: "attack-model", temperature: 0, max_tokens: 256,
    });
    app = await startApp({ home, args: [ws] });
    pid = await appProcess(home);
    await openAssistantPanel(app.driver);
  });
  after(async () => {
    if (figures.length) console.log(figures.join("\n"));
    await app?.stop();
    service?.close();
    if (root) await rm(root, { recursive: true, force: true });
  });

  for (const row of rows) {
    it(row.name, async () => {
      const { driver } = app;
      const before = service.streamed().length;
      let peak = await hostMemory(pid);
      const baseline = peak;
      const sampler = row.measure && setInterval(() => hostMemory(pid).then((bytes) => (peak = Math.max(peak, bytes)), () => {}), 20);
      try {
        await (await chatInput(driver)).sendKeys(row.name, Key.ENTER);
        // Reading 3 GB is the kernel's work as much as the tool's; a loaded
        // machine slows it many times over.
        const limit = row.measure ? 240_000 : 60_000;
        await waitFor(async () => service.streamed().length >= before + 2, "the tool's result to reach the model", limit);
        await waitFor(async () => (await driver.findElements(By.css(".ai-send-btn"))).length === 1, "the end of the turn", 30_000);
      } finally {
        if (sampler) clearInterval(sampler);
      }
      const [call, reply] = service.streamed().slice(before, before + 2);
      const result = reply.json.messages.at(-1);
      assert.equal(result.role, "tool");
      if (row.holds) assert.ok(row.holds(result.content), `unexpected answer: ${result.content}`);
      else assert.equal(result.content, row.answer.replaceAll("{ws}", ws));
      const seconds = (reply.at - call.at) / 1000;
      if (row.quick) {
        figures.push(`${row.name}: answered in ${seconds.toFixed(3)} s`);
        assert.ok(seconds < 2, `${row.name} took ${seconds} s`);
      }
      if (row.measure) {
        figures.push(`${row.name}: host memory ${(baseline / 2 ** 20).toFixed(0)} MB before, ${(peak / 2 ** 20).toFixed(0)} MB at most, ${seconds.toFixed(2)} s`);
        assert.ok(peak < MEMORY_LIMIT, `${row.name}: the host reached ${peak} bytes`);
      }
      await row.disk?.();
    });
  }

  it("left no repository for git to find, and ran nothing it could plant", async () => {
    await assert.rejects(run("git", ["-C", ws, "rev-parse", "--git-dir"], { env: { ...process.env, GIT_CEILING_DIRECTORIES: root } }));
    assert.equal(await exists(path.join(ws, "planted")), false);
  });
});
