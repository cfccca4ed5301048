// The command channel in the real window: answers of every shape arrive
// intact through the page's own channel, each with its own call, and only
// the page's own requests are served.
import assert from "node:assert/strict";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import { execFile } from "node:child_process";
import { createServer } from "node:http";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { promisify } from "node:util";
import { startApp, waitFor } from "./harness.mjs";

const run = promisify(execFile);

// Text that JSON would escape or mangle, in every width of character.
const AWKWARD = 'quote " backslash \\ tab \t line\nseparators \u2028 \u2029 é 中文 😀 </script> \u00a0';

describe("command channel", { timeout: 120_000 }, () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(async () => {
    await app?.stop();
  });

  it("hands back file texts exactly, long or empty, however they must be carried", async () => {
    const texts = {
      "long.txt": `${AWKWARD}\n`.repeat(40_000) + "end",
      "empty.txt": "",
      "nul.txt": "before\0after",
      "awkward.txt": AWKWARD,
    };
    for (const [name, text] of Object.entries(texts)) {
      const file = path.join(app.home, name);
      await writeFile(file, text);
      const envelope = await app.invoke("read_file", { path: file });
      assert.equal(envelope.ok, true, name);
      assert.equal(envelope.value.length, text.length, name);
      assert.ok(envelope.value === text, `${name} changed on its way`);
    }
  });

  it("hands back other values and failures as envelopes", async () => {
    const file = path.join(app.home, "sized.txt");
    await writeFile(file, "12345");
    assert.deepEqual(await app.invoke("get_file_size", { path: file }), { ok: true, value: 5 });
    assert.deepEqual(await app.invoke("read_file", { path: path.join(app.home, "missing.txt") }), {
      ok: false,
      error: "Not a valid file",
    });
    assert.deepEqual(await app.invoke("no_such_command"), { ok: false, error: "Command no_such_command not found" });
  });

  it("settles concurrent calls each with its own answer", async () => {
    const long = path.join(app.home, "concurrent.txt");
    const text = "x".repeat(3_000_000) + AWKWARD;
    await writeFile(long, text);
    const answers = await app.driver.executeAsyncScript(
      `const [calls, done] = arguments;
       const answers = {};
       const onReply = (event) => {
         const reply = event.data && event.data.quirelIpcReply;
         if (!reply || !(reply.id in calls) || reply.id in answers) return;
         const value = reply.envelope.value;
         answers[reply.id] = typeof value === "string" && value.length > 100 ? { long: value.length, tail: value.slice(-50) } : reply.envelope;
         if (Object.keys(answers).length === Object.keys(calls).length) {
           window.removeEventListener("message", onReply);
           done(answers);
         }
       };
       window.addEventListener("message", onReply);
       for (const [id, call] of Object.entries(calls)) window.postMessage({ quirelIpcRequest: { id: Number(id), ...call } }, "*");`,
      {
        [-3001]: { cmd: "read_file", args: { path: long } },
        [-3002]: { cmd: "get_file_size", args: { path: long } },
        [-3003]: { cmd: "read_file", args: { path: path.join(app.home, "missing.txt") } },
      },
    );
    assert.deepEqual(answers, {
      [-3001]: { long: text.length, tail: text.slice(-50) },
      [-3002]: { ok: true, value: Buffer.byteLength(text) },
      [-3003]: { ok: false, error: "Not a valid file" },
    });
  });

  it("keeps answers in the order the host sent them, large ones among them", async () => {
    const long = path.join(app.home, "ordered.txt");
    await writeFile(long, `${AWKWARD}\n`.repeat(40_000));
    // One after another on the host: each long text is sent in pieces, each
    // size between them at once.
    const order = await app.driver.executeAsyncScript(
      `const [long, done] = arguments;
       const order = [];
       const onReply = (event) => {
         const reply = event.data && event.data.quirelIpcReply;
         if (!reply || reply.id > -6000 || reply.id < -6003) return;
         order.push(reply.id);
         if (order.length === 4) {
           window.removeEventListener("message", onReply);
           done(order);
         }
       };
       window.addEventListener("message", onReply);
       ["read_file", "get_file_size", "read_file", "get_file_size"].forEach((cmd, i) =>
         window.postMessage({ quirelIpcRequest: { id: -6000 - i, cmd, args: { path: long } } }, "*"));`,
      long,
    );
    assert.deepEqual(order, [-6000, -6001, -6002, -6003]);
  });

  it("hands back a large answer that is no text whole", async () => {
    const repository = path.join(app.home, "many-changes");
    await mkdir(repository);
    await run("git", ["init", "-q", repository]);
    const names = Array.from({ length: 4000 }, (_, i) => `entry ${String(i).padStart(4, "0")} é 中文 😀 ${"x".repeat(40)}.md`);
    await Promise.all(names.map((name) => writeFile(path.join(repository, name), "")));
    const envelope = await app.invoke("git_status", { cwd: repository });
    assert.equal(envelope.ok, true, envelope.error);
    assert.deepEqual(envelope.value.files.map((file) => file.path).sort(), [...names].sort());
    assert.ok(envelope.value.files.every((file) => file.status === "?" && file.staged === false));
  });

  it("lends the bytes of large events out once at a time, and takes back only what it lent", async () => {
    const checks = await app.driver.executeScript(`
      const { buffer, release } = window.__quirel_hand_over;
      const KIB = 1024;
      const first = buffer(200 * KIB);
      first.fill(7);
      release(first);
      release(first);
      const again = buffer(256 * KIB), other = buffer(150 * KIB);
      const stranger = new Uint8Array(256 * KIB);
      release(stranger);
      const after = buffer(130 * KIB);
      const small = buffer(10);
      release(small);
      return {
        sizes: [first.length, again.length, other.length, after.length, small.length, buffer(300 * KIB).length],
        reused: again.buffer === first.buffer,
        twice: other.buffer === again.buffer,
        foreign: after.buffer === stranger.buffer,
        smallHoldsItsOwn: small.buffer.byteLength === 10 && buffer(10).buffer !== small.buffer,
      };`);
    const KIB = 1024;
    assert.deepEqual(checks, {
      sizes: [200 * KIB, 256 * KIB, 150 * KIB, 130 * KIB, 10, 300 * KIB],
      reused: true,
      twice: false,
      foreign: false,
      smallHoldsItsOwn: true,
    });
  });

  it("serves no request that the page did not post itself", async () => {
    const file = path.join(app.home, "untouched.txt");
    await writeFile(file, "kept");
    // A made-up message event, not one the window delivered: the bridge leaves it unread.
    const replies = await app.driver.executeAsyncScript(
      `const [file, done] = arguments;
       const replies = [];
       const onReply = (event) => { if (event.data && event.data.quirelIpcReply) replies.push(event.data.quirelIpcReply); };
       window.addEventListener("message", onReply);
       const data = { quirelIpcRequest: { id: -4000, cmd: "save_file", args: { path: file, content: "changed" } } };
       window.dispatchEvent(new MessageEvent("message", { data, origin: location.origin, source: window }));
       setTimeout(() => { window.removeEventListener("message", onReply); done(replies.filter((reply) => reply.id === -4000)); }, 1000);`,
      file,
    );
    assert.deepEqual(replies, []);
    assert.equal(await readFile(file, "utf8"), "kept");
  });

  it("gives a reloaded page no answer meant for the page it replaced", async () => {
    // A model service on loopback that holds its answer until told.
    let release;
    const held = new Promise((resolve) => (release = resolve));
    let asked = false;
    const server = createServer(async (request, response) => {
      asked = true;
      await held;
      response.writeHead(200, { "content-type": "application/json" }).end("{}");
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    try {
      const config = { api_url: `http://127.0.0.1:${server.address().port}/v1`, api_key: "k", model: "m", temperature: 0, max_tokens: 16 };
      await app.driver.executeScript(
        `window.postMessage({ quirelIpcRequest: { id: -5000, cmd: "ai_test_connection", args: { config: arguments[0] } } }, "*");`,
        config,
      );
      await waitFor(async () => asked, "the held call");
      await app.driver.executeScript("location.reload()");
      await waitFor(() => app.driver.executeScript("return document.documentElement.dataset.ready === '1'"), "the reloaded page");
      await app.driver.executeScript(
        `window.__replies = [];
         window.addEventListener("message", (event) => event.data && event.data.quirelIpcReply && window.__replies.push(event.data.quirelIpcReply.id));`,
      );
      release();
      await new Promise((resolve) => setTimeout(resolve, 1500));
      assert.deepEqual(await app.driver.executeScript("return window.__replies.filter((id) => id === -5000)"), []);
      assert.deepEqual(await app.invoke("no_such_command"), { ok: false, error: "Command no_such_command not found" });
    } finally {
      release();
      server.close();
    }
  });
});
