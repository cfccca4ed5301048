// Editing a 10 MB Markdown document in the real window with real keys: what
// is typed in the middle, at the end, after scrolling far and across mode
// changes lands on disk where it was typed and in order; Select All, undo
// and a toolbar button work on the whole text, past the lines the field holds.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, describe, it } from "node:test";
import { By, Key, until } from "selenium-webdriver";
import { appProcess, clickTreeRow, pressChord, startApp, waitFor } from "./harness.mjs";
import { markdownOfSize } from "./responsiveTimings.mjs";
import { captureDisplay } from "./screenshot.mjs";

const run = promisify(execFile);
const DOCUMENT_BYTES = 10_000_000;

describe("editing a 10 MB Markdown document", { timeout: 600_000 }, () => {
  let root;
  let home;
  let file;
  let app;
  // The text on disk after the last step.
  let saved;
  const driver = () => app.driver;
  const script = (body, ...args) => driver().executeScript(body, ...args);
  // Found again while the page draws it anew (a found element can go stale).
  const css = (selector) => waitFor(() => driver().findElement(By.css(selector)), selector, 60_000);
  const typeKeys = (text) => driver().actions().sendKeys(text).perform();
  const keys = (...chord) => pressChord(driver(), ...chord);
  const viewMode = () =>
    script("return document.querySelector('.split-view') ? 'split' : document.querySelector('textarea.md-editor') ? 'edit' : 'preview'");
  const setViewMode = async (mode) => {
    await waitFor(async () => {
      if ((await viewMode()) === mode) return true;
      await keys(Key.CONTROL, "e");
      return (await viewMode()) === mode;
    }, `the ${mode} mode`, 60_000);
  };
  const pane = () => (script("return document.querySelector('.split-editor') ? '.split-editor' : '.md-scroll'"));
  const scrollTo = async (share) => {
    const selector = await pane();
    await script("const p = document.querySelector(arguments[0]); p.scrollTop = (p.scrollHeight - p.clientHeight) * arguments[1];", selector, share);
    // The field follows the view within a frame or two.
    await waitFor(
      () => script(
        `const p = document.querySelector(arguments[0]); const f = p.querySelector('textarea.md-editor');
         const view = p.getBoundingClientRect(), field = f.getBoundingClientRect();
         return field.top <= view.top + view.height / 2 && field.bottom >= view.top + view.height / 2;`,
        selector,
      ),
      "the field under the middle of the view",
    );
  };
  // A click in the middle of the editor's pane, as a user puts the caret.
  const clickInView = async () => {
    const [x, y] = await script(
      "const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [Math.round(r.left + 80), Math.round(r.top + r.height / 2)];",
      await pane(),
    );
    await driver().actions().move({ x, y }).click().perform();
  };
  // Waits until the file holds `marker` once, inserted into the last saved
  // text, and answers where it went in.
  const landed = async (marker) => {
    const text = await waitFor(async () => {
      const current = await readFile(file, "utf8");
      return current.includes(marker) && current;
    }, `"${marker}" saved`, 60_000);
    const at = text.indexOf(marker);
    assert.equal(text.slice(0, at) + text.slice(at + marker.length), saved, `only "${marker}" was inserted`);
    saved = text;
    return at;
  };
  const savedAs = (expected, what) => waitFor(async () => (await readFile(file, "utf8")) === expected, what, 60_000);

  before(async () => {
    root = await mkdtemp(path.join(tmpdir(), "quirel-large-editor-"));
    const folder = path.join(root, "docs");
    await mkdir(folder, { recursive: true });
    file = path.join(folder, "big.md");
    saved = markdownOfSize(DOCUMENT_BYTES);
    await writeFile(file, saved);
    home = path.join(root, "home");
    app = await startApp({ home, args: [folder] });
    await driver().manage().setTimeouts({ script: 120_000 });
    await clickTreeRow(driver(), "big.md");
    await driver().wait(until.alertIsPresent(), 60_000);
    await (await driver().switchTo().alert()).accept();
    await css("article.md-body h1");
  });
  after(async () => {
    await app?.stop();
    if (root) await rm(root, { recursive: true, force: true });
  });

  it("keeps what is typed in the middle, at the end and after scrolling far, in place", async () => {
    await setViewMode("edit");
    assert.ok((await script("return document.querySelector('textarea.md-editor').value.length")) < saved.length / 100, "the field holds a window of the text");
    await scrollTo(0.5);
    await clickInView();
    await typeKeys("middle typed here");
    const middle = await landed("middle typed here");
    assert.ok(Math.abs(middle / saved.length - 0.5) < 0.05, `typed at ${middle} of ${saved.length}`);

    await keys(Key.CONTROL, Key.END);
    await typeKeys("at the very end");
    assert.equal(await landed("at the very end"), saved.length - "at the very end".length);

    await scrollTo(0.2);
    await clickInView();
    await typeKeys("far above");
    const far = await landed("far above");
    assert.ok(Math.abs(far / saved.length - 0.2) < 0.05, `typed at ${far} of ${saved.length}`);
    await captureDisplay("editor-large-edit");
  });

  it("writes what is typed across mode changes in order", async () => {
    await setViewMode("edit");
    await scrollTo(0.7);
    await clickInView();
    // Each burst follows a mode change without waiting for the view to settle.
    const bursts = ["abcde", "fghij", "klmno", "pqrst"];
    await typeKeys(bursts[0]);
    await keys(Key.CONTROL, "e"); // split
    await typeKeys(bursts[1]);
    await keys(Key.CONTROL, "e"); // preview
    await keys(Key.CONTROL, "e"); // edit
    await typeKeys(bursts[2]);
    await keys(Key.CONTROL, "e"); // split
    await typeKeys(bursts[3]);
    const at = await landed(bursts.join(""));
    assert.ok(Math.abs(at / saved.length - 0.7) < 0.05, `typed at ${at} of ${saved.length}`);
    assert.equal(await viewMode(), "split");
    await captureDisplay("editor-large-split");
  });

  it("selects the whole text, replaces it and undoes that; undoes typing", async () => {
    await setViewMode("edit");
    await scrollTo(0.4);
    await clickInView();
    await typeKeys("undo me");
    const before = saved;
    await landed("undo me");
    await keys(Key.CONTROL, "z");
    await savedAs(before, "the typing undone");
    saved = before;

    await keys(Key.CONTROL, "a");
    await typeKeys("Z");
    await savedAs("Z", "the whole text replaced");
    await keys(Key.CONTROL, "z");
    await savedAs(before, "the whole text back");
  });

  it("applies a toolbar button to a selection reaching past the field's first lines", async () => {
    await setViewMode("edit");
    await keys(Key.CONTROL, Key.HOME);
    const held = await script("return document.querySelector('textarea.md-editor').value.length");
    await keys(Key.ARROW_DOWN);
    await keys(Key.ARROW_DOWN);
    const actions = driver().actions().keyDown(Key.SHIFT);
    for (let i = 0; i < 120; i++) actions.sendKeys(Key.ARROW_DOWN);
    await actions.keyUp(Key.SHIFT).perform();
    await (await css("button[aria-label='Bold']")).click();
    const before = saved;
    const text = await waitFor(async () => {
      const current = await readFile(file, "utf8");
      return current.length === before.length + 4 && current;
    }, "the bold markers saved", 60_000);
    let start = 0;
    while (text[start] === before[start]) start++;
    let tail = 0;
    while (text[text.length - 1 - tail] === before[before.length - 1 - tail]) tail++;
    const end = text.length - tail - 2;
    const wrapped = text.slice(start + 2, end);
    assert.equal(start, before.indexOf("## Section 0"), "the selection starts on the third line");
    assert.equal(text.slice(start, start + 2) + text.slice(end, end + 2), "****", "bold markers on both sides");
    assert.equal(before.slice(0, start) + wrapped + text.slice(end + 2), before, "the markers went around the selection");
    assert.ok(wrapped.length > held, `the selection of ${wrapped.length} characters reaches past the ${held} first shown`);
    saved = text;
  });

  it("draws the text under the view in each theme, split and at the minimum size", async () => {
    const chooseTheme = async (label) => {
      await (await css("button[aria-label=Settings]")).click();
      await (await driver().findElement(By.xpath(`//button[normalize-space()="${label}"]`))).click();
      await (await css("[role=dialog] button[aria-label=Close]")).click();
    };
    // The field, not a spacer, comes to cover the editor's pane (the split
    // view's preview may move it on while it renders).
    const shot = async (name) => {
      await scrollTo(0.6);
      const selector = await pane();
      await waitFor(
        () => script(
          `const p = document.querySelector(arguments[0]).getBoundingClientRect();
           const f = document.querySelector('textarea.md-editor').getBoundingClientRect();
           return f.top <= p.top + 1 && f.bottom >= p.bottom - 1 && document.querySelector('textarea.md-editor').value.length > 0;`,
          selector,
        ),
        `the text covering the view (${name})`,
      );
      await captureDisplay(`editor-large-${name}`);
    };
    for (const theme of ["GitHub", "Minimal", "Dark"]) {
      await chooseTheme(theme);
      await setViewMode("edit");
      await shot(`edit-${theme.toLowerCase()}`);
      await setViewMode("split");
      await shot(`split-${theme.toLowerCase()}`);
    }
    await chooseTheme("GitHub");
    await setViewMode("edit");
    const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--pid", String(await appProcess(home)), "--name", "^Quirel$"]);
    await run("xdotool", ["windowsize", stdout.trim().split("\n")[0], "680", "480"]);
    await waitFor(async () => (await script("return window.innerWidth")) <= 680, "the narrow window");
    await shot("edit-narrow");
  });
});
