// Nothing the user wrote is lost or changed behind their back, typed with
// real key events and checked on disk after each step: a change from
// another program or from the assistant while the conflict dialog asks, an
// open file deleted, renamed or its folder removed, a full and a read-only
// disk, encodings and line ends written back as read, a note pasted past
// the reading limit, and prose and brackets typed fast.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { constants } from "node:fs";
import { mkdir, mkdtemp, open as openFile, readdir, readFile, realpath, rename, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, describe, it } from "node:test";
import { By, Key, until } from "selenium-webdriver";
import { appProcess, chatInput, openAssistantPanel, openInTree, pressChord, startApp, waitFor } from "./harness.mjs";
import { homeWithAiSettings, startModelService } from "./model_service.mjs";

const run = promisify(execFile);
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Longer than the auto-save delay, so that a save that should not happen would have.
const PAST_AUTO_SAVE_MS = 3600;
const MODEL = "test-model";

const crlfLines = (count) => Array.from({ length: count }, (_, i) => `Line ${i + 1} of a file written on another system.`).join("\r\n") + "\r\n";
const BIG_CRLF = crlfLines(3400);
// "日本語のテキスト" in Shift-JIS, and "café crème" in Latin-1.
const SHIFT_JIS = Buffer.from("93fa967b8cea82cc8365834c835883670a", "hex");
const LATIN_1 = Buffer.from("63616fe920637265e86d650a", "hex");
const BOM_TEXT = Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from("# Marked\r\n\r\nbody\r\n")]);
// Under the reading limit by less than one paste of PASTE characters.
const LIMIT = 10 * 1024 * 1024;
const PASTE = 400_000;
const lines = (letter, bytes) => (letter.repeat(79) + "\n").repeat(bytes / 80);
const NEAR_LIMIT = lines("x", 9_920_000);
// The run's small disk and the pipe that remounts it (scripts/offline.sh).
const SMALL_DISK = process.env.QUIREL_SMALL_DISK;
const REMOUNT = process.env.QUIREL_SMALL_DISK_REMOUNT;

// The mode of the mount at `folder`: "ro" or "rw".
const mountMode = async (folder) =>
  (await readFile("/proc/self/mountinfo", "utf8"))
    .split("\n")
    .map((line) => line.split(" "))
    .find((fields) => fields[4] === folder)?.[5]
    .split(",")[0];

// Remounts the small disk read-only ("ro") or writable ("rw") and waits until
// it is. The pipe is opened without waiting, so that a run with no one to
// remount fails at once.
async function remountSmallDisk(mode) {
  const pipe = await openFile(REMOUNT, constants.O_WRONLY | constants.O_NONBLOCK);
  try {
    await pipe.write(`${mode}\n`);
  } finally {
    await pipe.close();
  }
  await waitFor(async () => (await mountMode(await realpath(SMALL_DISK))) === mode, `the small disk ${mode}`);
}

describe("nothing the user wrote is lost", { timeout: 420_000 }, () => {
  let root;
  let ws;
  let app;
  let service;
  let release = () => {};
  let diskUsed = false;

  const driver = () => app.driver;
  const script = (body, ...args) => driver().executeScript(body, ...args);
  const file = (name) => path.join(ws, name);
  const disk = (name) => readFile(file(name));
  const editorValue = () => script("return document.querySelector('textarea.md-editor, textarea.plain-editor, textarea.code-editor')?.value ?? null");
  const notice = () => script("return document.querySelector('.document-notice')?.textContent ?? ''");
  const dialogs = () => driver().findElements(By.css("[role=dialog]")).then((found) => found.length);
  const buttonByText = (text) => driver().findElement(By.xpath(`//button[normalize-space()="${text}"]`));
  const versions = async (name) => {
    const listed = await app.invoke("list_snapshots", { filePath: file(name) });
    const texts = [];
    for (const { id } of listed.value) texts.push((await app.invoke("get_snapshot_content", { filePath: file(name), snapshotId: id })).value);
    return texts;
  };

  // Real key events on the window, `delay` ms apart, as a writer types.
  const typeOnWindow = async (text, delay = 30) => {
    const pid = await appProcess(app.home);
    const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--pid", String(pid), "--name", "^Quirel$"]);
    const window = stdout.trim().split("\n")[0];
    await run("xdotool", ["windowfocus", "--sync", window]);
    await run("xdotool", ["type", "--delay", String(delay), "--window", window, "--", text]);
  };
  // Typed, and held by the editor, before anything else happens to the file:
  // keys still queued for the window would meet the dialog and be held back.
  const typeIntoEditor = async (text) => {
    await typeOnWindow(text);
    await waitFor(async () => (await editorValue())?.endsWith(text), `the editor holding "${text}"`);
  };
  const keyOnWindow = async (...names) => {
    const pid = await appProcess(app.home);
    const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--pid", String(pid), "--name", "^Quirel$"]);
    const window = stdout.trim().split("\n")[0];
    await run("xdotool", ["windowfocus", "--sync", window]);
    await run("xdotool", ["key", "--delay", "30", "--window", window, ...names]);
  };

  const open = async (name) => {
    await openInTree(driver(), name);
    await waitFor(async () => (await script("return document.querySelector('.toolbar-spinner') === null")), `${name} settled`);
  };
  // Edit mode, the caret at the end of the text.
  const edit = async () => {
    if ((await editorValue()) === null) await pressChord(driver(), Key.CONTROL, "e");
    await waitFor(async () => (await editorValue()) !== null, "the editor");
    await script(
      "const f = document.querySelector('textarea.md-editor, textarea.plain-editor, textarea.code-editor'); f.focus(); f.setSelectionRange(f.value.length, f.value.length);",
    );
  };
  const toPreview = async () => {
    for (let i = 0; i < 3 && (await editorValue()) !== null; i++) await pressChord(driver(), Key.CONTROL, "e");
  };

  before(async () => {
    root = await realpath(await mkdtemp(path.join(tmpdir(), "quirel-lost-")));
    ws = path.join(root, "ws");
    await mkdir(path.join(ws, "sub"), { recursive: true });
    const files = {
      "a-theirs.md": "# Notes\n\nfirst\n",
      "b-agent.md": "# Agent\n\nline two\n",
      "c-gone.md": "# Gone\n",
      "d-renamed.md": "# Renamed\n",
      "sub/inner.md": "# Inner\n",
      "e-crlf.md": "one\r\ntwo\r\n",
      "f-big-crlf.md": BIG_CRLF,
      "g-bom.md": BOM_TEXT,
      "h-sjis.txt": SHIFT_JIS,
      "i-latin1.txt": LATIN_1,
      "j-near-limit.md": NEAR_LIMIT,
      "k-typing.md": "",
    };
    for (const [name, content] of Object.entries(files)) await writeFile(path.join(ws, name), content);

    // The model edits b-agent.md once the test lets it.
    service = await startModelService(async (json) => {
      const round = json.messages.filter((m) => m.role === "tool").length;
      if (round > 0) return "Edited.";
      await new Promise((resolve) => (release = resolve));
      return { call: ["edit_file", { path: "b-agent.md", edits: [{ action: "replace", line_start: 3, line_end: 3, content: "line two, by the assistant" }] }] };
    });
    const home = await homeWithAiSettings(root, {
      api_url: service.url, api_key: "sk-lost", model: MODEL, temperature: 0.2, max_tokens: 1024, provider_keys: { [service.url]: "sk-lost" },
    });
    app = await startApp({ home, args: [ws] });
  });

  after(async () => {
    await app?.stop();
    service?.close();
    if (diskUsed) {
      await remountSmallDisk("rw").catch(() => {});
      for (const entry of await readdir(SMALL_DISK)) await rm(path.join(SMALL_DISK, entry), { recursive: true, force: true });
    }
    if (root) await rm(root, { recursive: true, force: true });
  });

  it("holds keys and saves while the conflict dialog asks, and keeps both versions whatever is chosen", async () => {
    await open("a-theirs.md");
    await edit();
    await typeIntoEditor(" mine");
    await writeFile(file("a-theirs.md"), "# Theirs\n");
    const load = await waitFor(() => buttonByText("Load External Version"), "the conflict dialog", 8000);
    // Keys typed while the dialog asks reach neither the note nor the disk.
    await typeOnWindow("zzz");
    await pause(PAST_AUTO_SAVE_MS);
    assert.equal(String(await disk("a-theirs.md")), "# Theirs\n");
    assert.equal(await editorValue(), "# Notes\n\nfirst\n mine");
    await load.click();
    await waitFor(async () => (await editorValue()) === "# Theirs\n", "the other version in the editor");
    await pause(PAST_AUTO_SAVE_MS);
    assert.equal(String(await disk("a-theirs.md")), "# Theirs\n");
    assert.ok((await versions("a-theirs.md")).includes("# Notes\n\nfirst\n mine"), "the user's edits are in the history");

    await edit();
    await typeIntoEditor(" again");
    await writeFile(file("a-theirs.md"), "# Theirs, second\n");
    const keep = await waitFor(() => buttonByText("Keep My Changes"), "the conflict dialog again", 8000);
    assert.equal(String(await disk("a-theirs.md")), "# Theirs, second\n");
    await keep.click();
    await waitFor(async () => String(await disk("a-theirs.md")) === "# Theirs\n again", "the user's version saved");
    assert.ok((await versions("a-theirs.md")).includes("# Theirs, second\n"), "the other version is in the history");
    await toPreview();
  });

  it("asks the same when the assistant's edit_file writes the open note", async () => {
    await open("b-agent.md");
    await openAssistantPanel(driver());
    const input = await chatInput(driver());
    await input.sendKeys("Rewrite line two", Key.ENTER);
    await waitFor(async () => service.streamed().length === 1, "the model asked");
    await edit();
    await typeIntoEditor(" mine");
    release();
    const load = await waitFor(() => buttonByText("Load External Version"), "the conflict dialog", 15_000);
    const theirs = "# Agent\n\nline two, by the assistant\n";
    assert.equal(String(await disk("b-agent.md")), theirs);
    await pause(PAST_AUTO_SAVE_MS);
    assert.equal(String(await disk("b-agent.md")), theirs);
    await load.click();
    await waitFor(async () => (await editorValue()) === theirs, "the assistant's version in the editor");
    await pause(PAST_AUTO_SAVE_MS);
    assert.equal(String(await disk("b-agent.md")), theirs);
    assert.ok((await versions("b-agent.md")).includes("# Agent\n\nline two\n mine"));
    await toPreview();
  });

  it("says so when the open file is deleted, renamed or its folder removed, and keeps the edits", async () => {
    for (const [name, away] of [
      ["c-gone.md", () => rm(file("c-gone.md"))],
      ["d-renamed.md", () => rename(file("d-renamed.md"), file("d-renamed-elsewhere.md"))],
    ]) {
      await open(name);
      await edit();
      await away();
      await typeOnWindow(" edited");
      await waitFor(async () => (await notice()).includes("was deleted or moved"), `the notice for ${name}`, 10_000);
      assert.equal(await dialogs(), 0, "no conflict dialog");
      assert.ok((await editorValue()).endsWith(" edited"));
      await waitFor(async () => (await versions(name)).some((text) => text.endsWith(" edited")), `the edits of ${name} in the history`, 10_000);
      await toPreview();
    }
    assert.equal(String(await disk("d-renamed-elsewhere.md")), "# Renamed\n");

    await driver().findElement(By.css('.sidebar-item[data-path="sub"]')).click();
    await waitFor(() => driver().findElement(By.css('.sidebar-item[data-path="sub/inner.md"]')).then((row) => row.click()).then(() => true, () => false), "the row sub/inner.md");
    await waitFor(async () => (await script("return document.querySelector('article.md-body h1')?.textContent")) === "Inner", "sub/inner.md shown");
    await edit();
    await rm(path.join(ws, "sub"), { recursive: true });
    await typeOnWindow(" edited");
    await waitFor(async () => (await notice()).includes("was deleted or moved"), "the notice for the removed folder", 10_000);
    await waitFor(async () => (await versions("sub/inner.md")).includes("# Inner\n edited"), "the edits in the history", 10_000);
    // Opening another file keeps them: they are in the history, and it says so.
    await open("e-crlf.md");
    assert.ok((await versions("sub/inner.md")).includes("# Inner\n edited"));
  });

  it("tells the real cause of a full or read-only disk, keeps the edits and saves once there is room", async () => {
    assert.ok(SMALL_DISK && REMOUNT, "no small disk to fill: run the suite through scripts/offline.sh, which mounts one and names it in QUIREL_SMALL_DISK");
    diskUsed = true;
    const note = path.join(SMALL_DISK, "full.md");
    await writeFile(note, "# Full\n");
    await app.stop();
    app = await startApp({ home: app.home, args: [note] });
    // The tests after this one start from the workspace, whatever fails here.
    try {
      await waitFor(async () => (await script("return document.querySelector('article.md-body h1')?.textContent")) === "Full", "the note");
      await edit();
      await run("sh", ["-c", `dd if=/dev/zero of=${path.join(SMALL_DISK, "filler")} bs=4k 2>/dev/null || true`]);
      await typeOnWindow(" more");
      await waitFor(async () => (await notice()).includes("No space left on device"), "the full-disk notice", 10_000);
      assert.ok(!(await notice()).includes("permissions"));
      assert.equal(String(await readFile(note)), "# Full\n");
      await rm(path.join(SMALL_DISK, "filler"));
      await remountSmallDisk("ro");
      await typeOnWindow("!");
      await waitFor(async () => (await notice()).includes("Read-only file system"), "the read-only notice", 10_000);
      await remountSmallDisk("rw");
      await typeOnWindow("?");
      await waitFor(async () => String(await readFile(note)) === "# Full\n more!?", "the save once there is room", 10_000);
      await waitFor(async () => (await notice()) === "", "the notice gone");
    } finally {
      await rm(path.join(SMALL_DISK, "filler"), { force: true });
      await remountSmallDisk("rw");
      await app.stop();
      app = await startApp({ home: app.home, args: [ws] });
    }
  });

  it("writes back line ends and the byte-order mark as read, and opens guessed encodings read-only", async () => {
    for (const [name, before, after] of [
      ["e-crlf.md", Buffer.from("one\r\ntwo\r\n"), Buffer.from("one\r\ntwo\r\n!")],
      ["g-bom.md", BOM_TEXT, Buffer.concat([BOM_TEXT, Buffer.from("!")])],
      ["f-big-crlf.md", Buffer.from(BIG_CRLF), Buffer.from(BIG_CRLF + "!")],
    ]) {
      await open(name);
      assert.deepEqual(await disk(name), before);
      await edit();
      if (name === "f-big-crlf.md") await pressChord(driver(), Key.CONTROL, Key.END);
      await typeOnWindow("!");
      await waitFor(async () => (await disk(name)).equals(after), `${name} saved as read`, 10_000);
      const saved = String(await disk(name));
      assert.equal(saved.split("\r\n").length - 1, saved.split("\n").length - 1, `${name} has only CRLF line ends`);
      await toPreview();
    }
    for (const [name, bytes, says] of [
      ["h-sjis.txt", SHIFT_JIS, "read as GBK"],
      ["i-latin1.txt", LATIN_1, "could not be read exactly"],
    ]) {
      await open(name);
      await waitFor(async () => (await notice()).includes(says), `the read-only notice of ${name}`);
      await pressChord(driver(), Key.CONTROL, "e");
      await typeOnWindow("x");
      await pause(PAST_AUTO_SAVE_MS);
      assert.equal(await editorValue(), null, "no editor opens");
      assert.deepEqual(await disk(name), bytes);
    }
  });

  it("refuses a paste that would take the note past the reading limit, and the note opens again", async () => {
    await waitFor(() => driver().findElement(By.css('.sidebar-item[data-path="j-near-limit.md"]')).then((row) => row.click()).then(() => true, () => false), "the row j-near-limit.md");
    await driver().wait(until.alertIsPresent(), 10_000);
    await (await driver().switchTo().alert()).accept();
    await waitFor(async () => (await script("return document.querySelector('.toolbar-spinner') === null && !!document.querySelector('article.md-body')")), "the large note");
    await edit();
    const paste = (count) =>
      script("document.execCommand('insertText', false, ('y'.repeat(79) + '\\n').repeat(arguments[0] / 80))", count);
    await paste(PASTE);
    await waitFor(async () => (await disk("j-near-limit.md")).length === NEAR_LIMIT.length + PASTE, "the first paste saved", 20_000);
    await paste(PASTE);
    await waitFor(async () => (await notice()).includes("past 10 MB"), "the refusal", 10_000);
    await pause(PAST_AUTO_SAVE_MS);
    const saved = await disk("j-near-limit.md");
    assert.equal(saved.length, NEAR_LIMIT.length + PASTE);
    assert.ok(saved.length <= LIMIT);
    assert.equal((await app.invoke("read_file", { path: file("j-near-limit.md") })).ok, true, "the note opens again");
    await toPreview();
  });

  it("types prose and brackets fast as slow, and keeps the keys typed after Tab, Escape and Ctrl+E", async () => {
    await open("k-typing.md");
    await edit();
    await typeOnWindow(`f(a) g(b) h(c) it's ok, say "hi" now`, 30);
    const typed = `f(a) g(b) h(c) it's ok, say "hi" now`;
    await waitFor(async () => (await editorValue())?.length >= typed.length, "the typed text", 10_000).catch(() => {});
    assert.equal(await editorValue(), typed);
    await keyOnWindow("Tab");
    await typeOnWindow("tabbed");
    await waitFor(async () => (await editorValue()).endsWith(" now\ttabbed"), "Tab indents and typing goes on", 10_000);
    await keyOnWindow("Escape");
    await waitFor(async () => (await editorValue()) === null, "reading mode");
    // Ctrl+E and typing at once: the keys land in the editor.
    await keyOnWindow("ctrl+e", "e", "n", "d");
    await waitFor(async () => (await editorValue())?.includes("end") === true, "the keys after Ctrl+E", 10_000);
    await waitFor(async () => String(await disk("k-typing.md")).includes("end"), "saved", 10_000);
    const saved = String(await disk("k-typing.md"));
    assert.equal(saved.replace("end", ""), `f(a) g(b) h(c) it's ok, say "hi" now\ttabbed`);
  });
});
