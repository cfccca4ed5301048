// The Markdown editor, find in document and the four exports in the real
// window. Save dialogs are answered from QUIREL_TEST_DIALOG_ANSWERS.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { createRequire } from "node:module";
import { mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { after, before, describe, it } from "node:test";
import { By, Key, until } from "selenium-webdriver";
import { startApp, pressChord } from "./harness.mjs";

const JSZip = createRequire(path.join(path.dirname(fileURLToPath(import.meta.url)), "../../ui/package.json"))("jszip");
const run = promisify(execFile);

// A 1×1 PNG.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=",
  "base64",
);

// Seven hits of "fox"; enough lines below them for the split view to scroll.
const DOCUMENT = [
  "# Notes",
  "",
  "The fox and the Fox met a FOX.",
  "",
  "- a fox",
  "- another fox",
  "",
  "> foxes are fox-like",
  "",
  ...Array.from({ length: 40 }, (_, i) => [`Line ${i + 1} of the long tail.`, ""]).flat(),
  "",
].join("\n");

const MOD = Key.CONTROL;
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

describe("editor and export", { timeout: 180_000 }, () => {
  let app;
  let home;
  let documentPath;
  let outputs;

  const driver = () => app.driver;
  const find = (css) => driver().wait(until.elementLocated(By.css(css)), 5000);
  const textarea = () => find("textarea.md-editor");
  const script = (body, ...args) => driver().executeScript(body, ...args);
  const keys = (...chord) => pressChord(driver(), ...chord);
  const toastText = async (text) => {
    await driver().wait(async () => (await script("return document.body.innerText")).includes(text), 30_000, `toast "${text}"`);
  };
  const selectInEditor = (start, end) =>
    script("const f = document.querySelector('textarea.md-editor'); f.focus(); f.setSelectionRange(arguments[0], arguments[1]);", start, end);
  const selectWord = async (word) => {
    const at = (await editorValue()).indexOf(word);
    await selectInEditor(at, at + word.length);
  };
  const selectedText = () => script("const f = document.querySelector('textarea.md-editor'); return f.value.slice(f.selectionStart, f.selectionEnd);");
  const editorValue = () => script("return document.querySelector('textarea.md-editor').value");
  const viewMode = async () => {
    if (await script("return !!document.querySelector('.split-view')")) return "split";
    return (await script("return !!document.querySelector('textarea.md-editor')")) ? "edit" : "preview";
  };
  const toggleEdit = () => keys(MOD, "e");
  const setViewMode = async (mode) => {
    for (let i = 0; i < 3 && (await viewMode()) !== mode; i++) {
      await toggleEdit();
      await wait(100);
    }
    assert.equal(await viewMode(), mode);
  };
  const exportVia = async (format) => {
    await (await find("button[aria-label='Export']")).click();
    const item = await find(`button[role='menuitem']`);
    assert.ok(item);
    for (const candidate of await driver().findElements(By.css("button[role='menuitem']"))) {
      if ((await candidate.getText()).startsWith(format)) return candidate.click();
    }
    assert.fail(`no export item for ${format}`);
  };

  before(async () => {
    home = await mkdtemp(path.join(tmpdir(), "quirel-editor-"));
    outputs = path.join(home, "out");
    await run("mkdir", ["-p", path.join(home, "docs"), outputs]);
    documentPath = path.join(home, "docs", "notes.md");
    await writeFile(documentPath, DOCUMENT);
    const answers = path.join(home, "dialog-answers.jsonl");
    await writeFile(
      answers,
      [
        path.join(outputs, "notes.html"),
        path.join(outputs, "notes.pdf"),
        path.join(outputs, "notes.docx"),
        path.join(outputs, "notes.pptx"),
        null,
      ]
        .map((answer) => JSON.stringify(answer))
        .join("\n"),
    );
    app = await startApp({ home, args: [documentPath], env: { QUIREL_TEST_DIALOG_ANSWERS: answers } });
    await find("article.md-body h1");
  });

  after(async () => {
    await app?.stop();
    if (home) await rm(home, { recursive: true, force: true });
  });

  it("finds seven hits, steps around them and restores the text on Escape", async () => {
    const article = await find("article.md-body");
    const before = await script("return document.querySelector('article.md-body').innerHTML");
    await keys(MOD, "f");
    const input = await find("input[aria-label='Find in document']");
    await input.sendKeys("fox");
    const counter = await find(".find-bar-counter");
    assert.equal(await counter.getText(), "1/7");
    await input.sendKeys(Key.ENTER);
    assert.equal(await counter.getText(), "2/7");
    await keys(Key.SHIFT, Key.ENTER);
    await keys(Key.SHIFT, Key.ENTER);
    assert.equal(await counter.getText(), "7/7");
    await input.sendKeys(Key.ENTER);
    assert.equal(await counter.getText(), "1/7");
    assert.equal(await script("return document.querySelectorAll('aside mark, .md-toolbar mark').length"), 0);
    await input.sendKeys(Key.ESCAPE);
    await driver().wait(async () => (await driver().findElements(By.css(".find-bar"))).length === 0, 3000);
    assert.equal(await article.getAttribute("innerHTML"), before);
  });

  it("wraps the selection with Ctrl+B, Ctrl+I and Ctrl+K, pairs brackets and saves the edit", async () => {
    await setViewMode("edit");
    const field = await textarea();
    assert.equal(await script("return document.activeElement === arguments[0]", field), true);
    await selectWord("met");
    await keys(MOD, "b");
    assert.ok((await editorValue()).includes("Fox **met** a"));
    assert.equal(await selectedText(), "met");
    await selectWord("and");
    await keys(MOD, "i");
    assert.ok((await editorValue()).includes("The fox *and* the"));
    await selectWord("Fox");
    await keys(MOD, "k");
    assert.ok((await editorValue()).includes("the [Fox](url) **met**"));
    await selectWord("Notes");
    await field.sendKeys("(");
    assert.ok((await editorValue()).startsWith("# (Notes)\n"));
    assert.equal(await selectedText(), "Notes");
    await driver().wait(async () => (await readFile(documentPath, "utf8")).startsWith("# (Notes)\n\nThe fox *and* the [Fox](url) **met**"), 8000, "auto-save");
  });

  it("writes a pasted PNG beside the document and links it", async () => {
    await setViewMode("edit");
    const end = (await editorValue()).length;
    await selectInEditor(end, end);
    await script(
      `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
       const data = new DataTransfer();
       data.items.add(new File([bytes], "shot.png", { type: "image/png" }));
       document.querySelector("textarea.md-editor").dispatchEvent(
         new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));`,
      PNG.toString("base64"),
    );
    const link = /\n!\[\]\((paste-\d+\.png)\)$/;
    await driver().wait(async () => link.test(await editorValue()), 5000, "image link");
    const name = (await editorValue()).match(link)[1];
    assert.deepEqual(await readFile(path.join(home, "docs", name)), PNG);
  });

  it("scrolls the split view together and turns it into edit below 700 px", async () => {
    await setViewMode("split");
    const range = await script("const p = document.querySelector('.split-editor'); return p.scrollHeight - p.clientHeight;");
    assert.ok(range > 500, `the editor pane scrolls, not the field (range ${range})`);
    await script("const p = document.querySelector('.split-editor'); p.scrollTop = (p.scrollHeight - p.clientHeight) / 2;");
    await driver().wait(
      async () => {
        const ratio = await script(
          "const p = document.querySelector('.split-preview'); return p.scrollTop / (p.scrollHeight - p.clientHeight);",
        );
        return Math.abs(ratio - 0.5) < 0.02;
      },
      3000,
      "the preview follows the editor",
    );
    const { width, height } = await driver().manage().window().getRect();
    await driver().manage().window().setRect({ width: 640, height });
    await driver().wait(async () => (await viewMode()) === "edit", 5000, "split becomes edit");
    await driver().manage().window().setRect({ width, height });
    await setViewMode("preview");
  });

  it("exports HTML, PDF, Word and PowerPoint files that open, and reports a cancelled save", async () => {
    await exportVia("HTML");
    await toastText("Exported as HTML");
    const page = await readFile(path.join(outputs, "notes.html"), "utf8");
    assert.match(page, /^<!DOCTYPE html>\n<html lang="zh-CN">/);
    assert.match(page, /<title>notes\.md<\/title>/);
    assert.match(page, /\.md-body\.theme-github/);
    assert.ok(page.includes("<h1>(Notes)</h1>"));

    await keys(MOD, Key.SHIFT, "e");
    await toastText("Exported as PDF");
    const { stdout } = await run("pdfinfo", [path.join(outputs, "notes.pdf")]);
    const pages = Number(stdout.match(/^Pages:\s+(\d+)/m)[1]);
    assert.ok(pages >= 2, `the long document spans pages, got ${pages}`);
    assert.match(stdout, /Page size:\s+595\.\d+ x 841\.\d+ pts \(A4\)/);

    await exportVia("DOCX");
    await toastText("Exported as Word");
    const docx = await JSZip.loadAsync(await readFile(path.join(outputs, "notes.docx")));
    assert.ok((await docx.file("word/document.xml").async("string")).includes("another fox"));

    await exportVia("PPTX");
    await toastText("Exported as PPT");
    const pptx = await JSZip.loadAsync(await readFile(path.join(outputs, "notes.pptx")));
    assert.ok((await pptx.file("ppt/slides/slide1.xml").async("string")).includes("Notes"));

    await exportVia("HTML");
    await toastText("Export cancelled");
    assert.deepEqual((await readdir(outputs)).sort(), ["notes.docx", "notes.html", "notes.pdf", "notes.pptx"]);
  });
});
