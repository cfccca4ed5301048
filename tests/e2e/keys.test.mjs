// The keyboard with real key presses on the X window (xdotool), so that GTK's
// accelerators see every key as they would a user's: undo and redo in every
// text field, the terminal's control keys going to the program in it, and a
// line typed just before the app ends landing on disk whichever way it ends.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, describe, it } from "node:test";
import { By, Key, until } from "selenium-webdriver";
import { appProcess, chatInput, clickTreeRow, openAssistantPanel, openGitPanelFromTree, pressChord, startApp, waitFor } from "./harness.mjs";
import { markdownOfSize } from "./responsiveTimings.mjs";

const run = promisify(execFile);
const LARGE_BYTES = 10_000_000;

async function appWindow(home) {
  const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--pid", await appProcess(home), "--name", "^Quirel$"]);
  return stdout.trim().split("\n")[0];
}

// Suites share the display: the window is given the focus again until it
// holds it, since GTK acts on keys only while its window has the focus.
async function focusedWindow(home) {
  const window = await appWindow(home);
  for (let tries = 0; ; tries++) {
    await run("xdotool", ["windowfocus", "--sync", window]);
    const { stdout } = await run("xdotool", ["getwindowfocus"]);
    if (stdout.trim() === window) return window;
    if (tries === 20) throw new Error("the window does not keep the focus");
  }
}

const press = async (home, ...keys) =>
  run("xdotool", ["key", "--clearmodifiers", "--window", await focusedWindow(home), ...keys]);
const type = async (home, text) => run("xdotool", ["type", "--window", await focusedWindow(home), text]);

// The window manager's close request (WM_DELETE_WINDOW), which xdotool cannot send.
const CLOSE_WINDOW = `
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class Message(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", Message), ("pad", ctypes.c_long * 24)]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
x.XFlush.argtypes = [ctypes.c_void_p]
display = x.XOpenDisplay(None)
window = int(sys.argv[1])
event = Event()
event.xclient.type = 33
event.xclient.window = window
event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
x.XFlush(display)
`;

// Ctrl+E once, then the editor waited for: pressed again before the first
// has shown, the toggle would turn the editor off again. A time-out tells
// which keys the page saw and what it showed.
async function toEditMode(driver) {
  const editing = () => driver.executeScript("return !!document.querySelector('textarea.md-editor')");
  await driver.executeScript(`
    if (!window.keysSeen) {
      document.addEventListener("keydown", (e) => {
        const seen = [e.key, e.ctrlKey];
        window.keysSeen.push(seen);
        setTimeout(() => seen.push(e.defaultPrevented ? "taken" : "left"));
      }, { capture: true });
    }
    window.keysSeen = [];`);
  if (!(await editing())) await pressChord(driver, Key.CONTROL, "e");
  try {
    await waitFor(editing, "the editor", 60_000);
  } catch (error) {
    const seen = await driver.executeScript(`return JSON.stringify({
      keys: window.keysSeen,
      focus: document.activeElement?.outerHTML.slice(0, 160),
      dialogs: document.querySelectorAll("[role=dialog]").length,
      toasts: [...document.querySelectorAll("[role=status], [role=alert]")].map((e) => e.textContent),
      heading: document.querySelector("article.md-body h1")?.textContent,
      split: !!document.querySelector(".split-view"),
    })`);
    error.message += `; the page saw ${seen}`;
    throw error;
  }
}

async function processEnded(pid) {
  await waitFor(
    () => readFile(`/proc/${pid}/stat`, "utf8").then((stat) => stat.slice(stat.lastIndexOf(")") + 2).startsWith("Z"), () => true),
    `process ${pid} to end`,
    30_000,
  );
}

describe("keys in the real window", { timeout: 600_000 }, () => {
  let root;
  let home;
  let folder;
  let app;
  const driver = () => app.driver;
  const script = (body, ...args) => driver().executeScript(body, ...args);
  // Found again while the page draws it anew (a found element can go stale).
  const css = (selector, timeout = 30_000) => waitFor(() => driver().findElement(By.css(selector)), selector, timeout);
  const valueOf = (selector) => script("return document.querySelector(arguments[0]).value", selector);
  const valueBecomes = (selector, expected, what) =>
    waitFor(async () => (await valueOf(selector)) === expected, `${what}: ${JSON.stringify(expected)}`);
  const viewMode = () =>
    script("return document.querySelector('.split-view') ? 'split' : document.querySelector('textarea.md-editor') ? 'edit' : 'preview'");
  const editMode = () => toEditMode(driver());

  // Types into the field, then takes it back with Ctrl+Z and brings it again
  // with Ctrl+Shift+Z and with Ctrl+Y. The windowed editor's field holds a
  // window of the text that may move as it is typed into: there only the
  // typed text is looked for.
  async function undoRedo(selector, typed, { windowed = false } = {}) {
    const before = await valueOf(selector);
    const shows = async (present) => {
      const value = await valueOf(selector);
      if (windowed) return value.includes(typed) === present;
      return value === (present ? before + typed : before);
    };
    const steps = [
      [null, true, "typed"],
      ["ctrl+z", false, "Ctrl+Z"],
      ["ctrl+shift+z", true, "Ctrl+Shift+Z"],
      ["ctrl+z", false, "Ctrl+Z again"],
      ["ctrl+y", true, "Ctrl+Y"],
    ];
    for (const [key, present, what] of steps) {
      await (key ? press(home, key) : type(home, typed));
      await waitFor(() => shows(present), `${what} in ${selector}`);
    }
  }

  before(async () => {
    root = await mkdtemp(path.join(tmpdir(), "quirel-keys-"));
    home = path.join(root, "home");
    folder = path.join(root, "notes");
    await mkdir(folder, { recursive: true });
    await mkdir(home, { recursive: true });
    await writeFile(path.join(folder, "small.md"), "# Small\n\nText");
    await writeFile(path.join(folder, "big.md"), markdownOfSize(LARGE_BYTES));
    const gitEnv = { ...process.env, HOME: home, GIT_CONFIG_NOSYSTEM: "1" };
    await run("git", ["init", "-q", "-b", "main", folder], { env: gitEnv });
    // A configured assistant, whose chat input takes keys.
    const data = path.join(home, ".local/share/quirel");
    await mkdir(data, { recursive: true });
    await writeFile(
      path.join(data, "ai-config.json"),
      JSON.stringify({ api_url: "http://127.0.0.1:1/v1", api_key: "k", model: "m", temperature: 0.7, max_tokens: 100 }),
    );
    // A login bash with a prompt of its own, to read the screen by.
    await writeFile(path.join(home, ".bash_profile"), "PS1='ready$ '\n");
    app = await startApp({ home, args: [folder], env: { SHELL: "/bin/bash" } });
    await driver().manage().setTimeouts({ script: 120_000 });
  });
  after(async () => {
    await app?.stop();
    if (root) await rm(root, { recursive: true, force: true, maxRetries: 5 });
  });

  it("undoes and redoes typing in a small document", async () => {
    await clickTreeRow(driver(), "small.md");
    await css("article.md-body h1");
    await editMode();
    await script("const f = document.querySelector('textarea.md-editor'); f.focus(); f.setSelectionRange(f.value.length, f.value.length);");
    await undoRedo("textarea.md-editor", " and more");
  });

  it("undoes and redoes typing in the windowed editor of a 10 MB document", async () => {
    await clickTreeRow(driver(), "big.md");
    await driver().wait(until.alertIsPresent(), 60_000);
    await (await driver().switchTo().alert()).accept();
    await css("article.md-body h1", 120_000);
    await editMode();
    const field = await css("textarea.md-editor");
    assert.ok((await valueOf("textarea.md-editor")).length < LARGE_BYTES / 100, "the field holds a window of the text");
    await field.click();
    await script("const f = document.querySelector('textarea.md-editor'); f.setSelectionRange(f.value.length, f.value.length);");
    await undoRedo("textarea.md-editor", "zq typed", { windowed: true });
  });

  it("undoes and redoes typing in the chat input", async () => {
    await openAssistantPanel(driver());
    await (await chatInput(driver())).click();
    await undoRedo("textarea.ai-input", "hello there");
  });

  it("undoes and redoes typing in the commit message, and keeps it while the panel is closed", async () => {
    const field = ".git-commit-form input";
    await openGitPanelFromTree(driver(), async () => (await driver().findElements(By.css(field))).length === 1);
    await (await css(field)).click();
    await undoRedo(field, "Draft message");
    // An outside press closes the panel; opening it again shows the message.
    await driver().actions().move({ x: 5, y: 300 }).press().release().perform();
    await waitFor(async () => (await driver().findElements(By.css(".git-panel"))).length === 0, "the panel closed");
    await openGitPanelFromTree(driver(), async () => (await driver().findElements(By.css(field))).length === 1);
    assert.equal(await valueOf(field), "Draft message");
    await press(home, "Escape");
    await waitFor(async () => (await driver().findElements(By.css(".git-panel"))).length === 0, "the panel closed by Escape");
  });

  describe("a real bash in the terminal pane", () => {
    const rows = () =>
      script(`return [...document.querySelectorAll('.terminal-pane')].filter((p) => p.offsetParent !== null)
        .flatMap((p) => [...p.querySelectorAll('.xterm-rows > div')].map((row) => row.textContent.trimEnd()));`);
    const rowAppears = (text) => waitFor(async () => (await rows()).includes(text), `the row "${text}"`);
    const prompts = async () => (await rows()).filter((row) => row.startsWith("ready$")).length;
    const dialogs = () => script("return [...document.querySelectorAll('[role=dialog]')].map((d) => d.getAttribute('aria-label') ?? d.className)");
    let modeBefore;
    const focusTerminal = () =>
      script("[...document.querySelectorAll('.terminal-pane')].find((p) => p.offsetParent !== null).querySelector('textarea').focus()");

    before(async () => {
      modeBefore = await viewMode();
      // Developer mode shows the panel.
      await press(home, "ctrl+d");
      await waitFor(async () => (await script("return localStorage.getItem('quirel-devmode')")) === "true", "developer mode");
      await css(".terminal-pane");
      await rowAppears("ready$");
      await focusTerminal();
    });

    it("gives Ctrl+W, Ctrl+D, Ctrl+A, Ctrl+E, Ctrl+S, Ctrl+F and Ctrl+O to the program", async () => {
      // Ctrl+W: readline deletes the word before the caret.
      await type(home, "echo one two three");
      await press(home, "ctrl+w", "Return");
      await rowAppears("one two");

      // Ctrl+D: end of input ends cat; were cat still reading, it would
      // repeat the next line whole instead of bash running it.
      await type(home, "cat");
      await press(home, "Return");
      await type(home, "kept line");
      await press(home, "Return", "ctrl+d");
      await type(home, "echo cat ended");
      await press(home, "Return");
      await rowAppears("cat ended");

      // Ctrl+A and Ctrl+E move to the line's start and end.
      await type(home, "cho moved");
      await press(home, "ctrl+a", "e", "ctrl+e");
      await type(home, " to end");
      await press(home, "Return");
      await rowAppears("moved to end");

      // Keys without a code of their own in a terminal stay there too.
      await press(home, "ctrl+comma", "ctrl+slash", "ctrl+o", "ctrl+e", "ctrl+u");

      // Ctrl+S, Ctrl+F and Ctrl+O as bytes, read once the terminal is raw.
      await type(home, "stty raw -echo; echo raw; dd bs=1 count=3 2>/dev/null | od -An -tx1; stty sane");
      await press(home, "Return");
      await waitFor(async () => (await rows()).some((row) => row.trim() === "raw"), "the raw terminal");
      await press(home, "ctrl+s", "ctrl+f", "ctrl+o");
      await waitFor(async () => (await rows()).some((row) => row.trim() === "13 06 0f"), "od's bytes");

      assert.equal(await script("return localStorage.getItem('quirel-devmode')"), "true", "developer mode stays on");
      assert.equal((await driver().findElements(By.css(".terminal-pane"))).length, 1, "the panel stays");
      assert.deepEqual(await dialogs(), [], "no dialog opened");
      assert.equal(await viewMode(), modeBefore, "the view mode is unchanged");
      assert.equal(await script("return !!document.querySelector('.find-bar')"), false, "no find bar");
    });

    it("gives an emoji two cells, as the shell counts it", async () => {
      // The terminal answers where its cursor stands after the emoji.
      await type(home, "printf '\\360\\237\\230\\200\\033[6n'; IFS= read -rsdR at; echo \" col=${at#*;}\"");
      await press(home, "Return");
      await waitFor(async () => (await rows()).some((row) => row.endsWith(" col=3")), "the cursor after two cells");
    });

    it("closes the tab with Ctrl+Shift+W", async () => {
      const tabs = () => script("return document.querySelectorAll('.terminal-tab').length");
      await script(`document.querySelector('.terminal-tabbar button[title="New Terminal"]').click()`);
      await waitFor(async () => (await tabs()) === 2, "a second tab");
      await waitFor(async () => (await prompts()) === 1, "the new tab's prompt");
      await focusTerminal();
      await press(home, "ctrl+shift+w");
      await waitFor(async () => (await tabs()) === 1, "the tab closed");
      assert.equal(await script("return localStorage.getItem('quirel-devmode')"), "true");
    });
  });
});

describe("a line typed just before the app ends", { timeout: 300_000 }, () => {
  // The window can be gone before the key's release reaches it, which
  // xdotool reports as an error; the line on disk and the app's end are the check.
  const pressToEnd = (home, key) => press(home, key).catch(() => {});
  const endings = [
    ["Ctrl+Q", (home) => pressToEnd(home, "ctrl+q")],
    ["Ctrl+W, closing the only window", (home) => pressToEnd(home, "ctrl+w")],
    ["the window's close", async (home) => run("python3", ["-c", CLOSE_WINDOW, await appWindow(home)])],
    // A signal overtakes keys still queued for the window: it is sent once
    // the editor holds the line.
    ["SIGTERM", async (home, typed) => {
      await typed();
      process.kill(Number(await appProcess(home)), "SIGTERM");
    }],
  ];
  for (const [ending, end] of endings) {
    it(`is on disk after ${ending}`, async () => {
      const root = await mkdtemp(path.join(tmpdir(), "quirel-ending-"));
      const file = path.join(root, "note.md");
      await writeFile(file, "# Note\n");
      const home = path.join(root, "home");
      const app = await startApp({ home, args: [file] });
      try {
        const { driver } = app;
        await driver.wait(until.elementLocated(By.css("article.md-body h1")), 30_000);
        await toEditMode(driver);
        await driver.executeScript("const f = document.querySelector('textarea.md-editor'); f.focus(); f.setSelectionRange(f.value.length, f.value.length);");
        const pid = await appProcess(home);
        // The page busy with the first key, as on a loaded machine: the others
        // wait in the web view's queue, and the ending comes before them.
        await driver.executeScript("addEventListener('keydown', () => { const end = performance.now() + 600; while (performance.now() < end); }, { once: true, capture: true })");
        await type(home, "last words");
        await end(home, () =>
          waitFor(
            async () => (await driver.executeScript("return document.querySelector('textarea.md-editor').value")).endsWith("last words"),
            "the line in the editor",
          ),
        );
        await processEnded(pid);
        assert.equal(await readFile(file, "utf8"), "# Note\nlast words");
      } finally {
        await app.stop();
        await rm(root, { recursive: true, force: true, maxRetries: 5 });
      }
    });
  }
});
