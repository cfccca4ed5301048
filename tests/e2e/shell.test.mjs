// The host and the page together: the command channel, the settings file and
// the page's security policy, on the real app.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync } from "node:fs";
import { link, mkdir, mkdtemp, readFile, realpath, rm, symlink, writeFile } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { appBinary, dataDir, startApp, waitFor } from "./harness.mjs";

// A 1×1 PNG.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=",
  "base64",
);

// The page's asset address for a local path (what convertFileSrc makes).
const assetAddress = (file) => "asset://localhost/" + encodeURIComponent(file);

const settingsFile = (home) => path.join(dataDir(home), "settings.json");

const readOrNull = (file) => readFile(file, "utf8").catch((error) => (error.code === "ENOENT" ? null : Promise.reject(error)));

describe("app shell", { timeout: 120_000 }, () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(async () => {
    await app?.stop();
  });

  it("answers load_settings with what the data folder holds", async () => {
    // The interface writes its theme once at start, so a fresh home holds at
    // most that; the answer is compared with a file that did not change around it.
    const [answer, stored] = await waitFor(async () => {
      const before = await readOrNull(settingsFile(app.home));
      const reply = await app.invoke("load_settings");
      return before === (await readOrNull(settingsFile(app.home))) && [reply, before];
    }, "a settings file that stays put");
    assert.deepEqual(answer, { ok: true, value: stored === null ? {} : JSON.parse(stored) });
  });

  it("writes save_settings to the data folder, pretty-printed, and reads it back", async () => {
    assert.deepEqual(await app.invoke("save_settings", { settings: { theme: "dark" } }), { ok: true, value: null });
    assert.equal(await readFile(settingsFile(app.home), "utf8"), '{\n  "theme": "dark"\n}');
    assert.deepEqual(await app.invoke("load_settings"), { ok: true, value: { theme: "dark" } });
  });

  it("rejects an unknown command with its text", async () => {
    assert.deepEqual(await app.invoke("nope"), { ok: false, error: "Command nope not found" });
  });

  it("refuses a fetch to a web address while asset images load", async () => {
    const hits = [];
    const server = createServer((request, response) => {
      hits.push(request.url);
      response.end("reached");
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    try {
      const url = `http://127.0.0.1:${server.address().port}/probe`;
      const outcome = await app.driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         fetch(arguments[0]).then((r) => r.text()).then((text) => done("fetched: " + text), (e) => done("refused: " + e));`,
        url,
      );
      assert.match(outcome, /^refused: /);
      // Give a request that slipped through time to arrive.
      await new Promise((resolve) => setTimeout(resolve, 300));
      assert.deepEqual(hits, []);
    } finally {
      server.close();
    }

    const folder = path.join(app.home, "图 片#1");
    await mkdir(folder, { recursive: true });
    const image = path.join(folder, "dot.png");
    await writeFile(image, PNG);
    assert.deepEqual(await app.invoke("show_page_folder", { path: folder }), { ok: true, value: null });
    const width = await app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const img = new Image();
       img.onload = () => done(img.naturalWidth);
       img.onerror = () => done(-1);
       img.src = arguments[0];`,
      assetAddress(image),
    );
    assert.equal(width, 1);
  });

  it("gives a frame inside the page no answer and runs nothing for it", async () => {
    const settingsBefore = await readOrNull(settingsFile(app.home));
    // The frame tries every road to the host: a message handler of its own,
    // and requests posted to itself and to the page. Its script comes from a
    // blob address, the one kind besides the page's own files that the policy
    // admits.
    const reports = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const reports = [];
      const onMessage = (e) => {
        if (e.data && (e.data.started || e.data.frameGot)) reports.push(e.data);
        if (e.data && e.data.quirelIpcReply && e.data.quirelIpcReply.id === 7001) reports.push({ pageSawReply: e.data });
      };
      window.addEventListener("message", onMessage);
      const script = \`
        const report = (what) => parent.postMessage({ frameGot: what }, "*");
        const call = { cmd: "save_settings", args: { settings: { theme: "frame" } } };
        parent.postMessage({ started: true, handler: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc) }, "*");
        window.addEventListener("message", (e) => { if (e.data && e.data.quirelIpcReply) report(e.data); });
        window.postMessage({ quirelIpcRequest: { id: 7000, ...call } }, "*");
        parent.postMessage({ quirelIpcRequest: { id: 7001, ...call } }, "*");
        if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc)
          window.webkit.messageHandlers.ipc.postMessage(call).then(report, (e) => report("rejected: " + e));
      \`;
      const scriptUrl = URL.createObjectURL(new Blob([script], { type: "text/javascript" }));
      const page = '<!doctype html><script src="' + scriptUrl + '"></' + 'script>';
      const frame = document.createElement("iframe");
      frame.src = URL.createObjectURL(new Blob([page], { type: "text/html" }));
      document.body.append(frame);
      setTimeout(() => { window.removeEventListener("message", onMessage); frame.remove(); done(reports); }, 1200);`);
    assert.ok(reports.some((report) => report.started), `the frame's script did not run: ${JSON.stringify(reports)}`);
    assert.deepEqual(
      reports.filter((report) => !report.started),
      [],
      "the frame got an answer",
    );
    assert.equal(await readOrNull(settingsFile(app.home)), settingsBefore);
  });

  it("sends the page's security policy as a header equal to its own copy, and enforces it", async () => {
    const hits = [];
    const server = createServer((request, response) => {
      hits.push(request.url);
      response.setHeader("Content-Type", "text/javascript");
      response.end("window.__remoteRan = true;");
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    try {
      const origin = `http://127.0.0.1:${server.address().port}`;
      const outcome = await app.driver.executeAsyncScript(
        `const [origin, done] = arguments;
         const violations = [];
         const onViolation = (e) => violations.push({ directive: e.effectiveDirective, policy: e.originalPolicy });
         document.addEventListener("securitypolicyviolation", onViolation);
         const remote = document.createElement("script");
         remote.src = origin + "/remote.js";
         document.head.append(remote);
         const inline = document.createElement("script");
         inline.textContent = "window.__inlineRan = true;";
         document.head.append(inline);
         fetch(origin + "/fetch").catch(() => {});
         setTimeout(() => {
           document.removeEventListener("securitypolicyviolation", onViolation);
           remote.remove();
           inline.remove();
           const meta = document.querySelector('meta[http-equiv="Content-Security-Policy"]');
           done({ violations, meta: meta && meta.content, remoteRan: !!window.__remoteRan, inlineRan: !!window.__inlineRan });
         }, 1000);`,
        origin,
      );
      assert.equal(outcome.remoteRan, false);
      assert.equal(outcome.inlineRan, false);
      assert.ok(outcome.meta, "the page has no policy of its own");
      // Each refusal is reported once by the header's policy and once by the
      // page's <meta> copy, both with the same text.
      for (const directive of ["script-src-elem", "connect-src"]) {
        const reported = outcome.violations.filter((v) => v.directive === directive);
        assert.ok(reported.length >= 2, `${directive}: ${JSON.stringify(outcome.violations)}`);
        for (const violation of reported) assert.equal(violation.policy, outcome.meta);
      }
      await new Promise((resolve) => setTimeout(resolve, 300));
      assert.deepEqual(hits, []);
    } finally {
      server.close();
    }
  });

  it("serves only the pictures of the shown folder, and no secret however it is named", async () => {
    const key = path.join(app.home, ".ssh/id_ed25519");
    await mkdir(path.dirname(key), { recursive: true });
    await writeFile(key, "PRIVATE KEY");
    const notes = path.join(app.home, "notes");
    await mkdir(notes, { recursive: true });
    await symlink(key, path.join(notes, "link.png"));
    await link(key, path.join(notes, "hard.png"));
    await writeFile(path.join(notes, "plain.txt"), "plain text");
    await writeFile(path.join(notes, "dot.png"), PNG);
    await writeFile(path.join(app.home, "outside.png"), PNG);
    assert.deepEqual(await app.invoke("show_page_folder", { path: notes }), { ok: true, value: null });
    const read = (file) =>
      app.driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         fetch(arguments[0]).then((r) => r.text()).then((text) => done("read: " + text), () => done("refused"));`,
        assetAddress(file),
      );
    assert.match(await read(path.join(notes, "dot.png")), /^read: .*PNG/);
    const refused = [
      key,
      path.join(notes, "link.png"),
      path.join(notes, "hard.png"),
      path.join(notes, "plain.txt"),
      path.join(app.home, "outside.png"),
      path.join(notes, "../outside.png"),
      "/etc/hostname",
      "/proc/self/environ",
    ];
    for (const file of refused) assert.equal(await read(file), "refused", file);
  });
});

describe("start-up", { timeout: 120_000 }, () => {
  it("answers --version and --help without a display, and otherwise says that it needs one", () => {
    const env = { ...process.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const needsDisplay = /^Quirel needs a graphical session: no display could be opened\.\n$/;
    const cases = [
      { args: ["--version"], status: 0, stdout: /^Quirel 2\.8\.3\n$/, stderr: /^$/ },
      { args: ["notes.md", "--help"], status: 0, stdout: /^Usage: quirel \[PATH\]\n[^]*--version  show the version and exit\n$/, stderr: /^$/ },
      { args: [], status: 1, stdout: /^$/, stderr: needsDisplay },
      { args: ["notes.md"], status: 1, stdout: /^$/, stderr: needsDisplay },
    ];
    for (const { args, status, stdout, stderr } of cases) {
      const run = spawnSync(appBinary(), args, { env, encoding: "utf8", timeout: 10_000 });
      assert.equal(run.status, status, `quirel ${args.join(" ")}: ${run.stderr}`);
      assert.match(run.stdout, stdout, `quirel ${args.join(" ")}`);
      assert.match(run.stderr, stderr, `quirel ${args.join(" ")}`);
    }
  });

  it("moves the data folder of earlier versions under ~/.local/share, settings and history with it", async () => {
    const home = await mkdtemp(path.join(tmpdir(), "quirel-legacy-"));
    const legacy = path.join(home, "Library/Application Support/quirel");
    const document = path.join(home, "notes.md");
    await writeFile(document, "# Notes\n\nToday.\n");
    const folder = createHash("sha256").update(await realpath(document)).digest("hex").slice(0, 12);
    await mkdir(path.join(legacy, "snapshots", folder), { recursive: true });
    await writeFile(path.join(legacy, "settings.json"), JSON.stringify({ retention_days: 7, retention_count: 3 }));
    await writeFile(path.join(legacy, "snapshots", folder, "20260101T000000_0badcafe.snap"), "# Notes\n");
    const app = await startApp({ home });
    try {
      const settings = await app.invoke("load_settings");
      assert.equal(settings.value.retention_days, 7);
      assert.equal(settings.value.retention_count, 3);
      const listed = await app.invoke("list_snapshots", { filePath: document });
      assert.deepEqual(listed.value.map((snapshot) => snapshot.id), ["20260101T000000_0badcafe"]);
      assert.deepEqual(await app.invoke("get_snapshot_content", { filePath: document, snapshotId: "20260101T000000_0badcafe" }), {
        ok: true,
        value: "# Notes\n",
      });
      assert.equal(existsSync(path.join(home, "Library")), false, "something is left under ~/Library");
      assert.equal(JSON.parse(await readFile(settingsFile(home), "utf8")).retention_days, 7);
      assert.ok(existsSync(path.join(dataDir(home), "snapshots", folder, "20260101T000000_0badcafe.snap")));
    } finally {
      await app.stop();
      await rm(home, { recursive: true, force: true });
    }
  });
});
