// Faults a new user meets in the real window: list markers in every reading
// theme, local images of a document, an HTML file's own scripts in its
// preview, Find and Escape acting where the focus is, the top bar at the
// window's minimum width, the data page's clean-up button and a PDF export
// that leaves the window responsive and can be cancelled.
import assert from "node:assert/strict";
import { access, mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import { By, Key, until } from "selenium-webdriver";
import { dataDir, openInTree as openFileInTree, pressChord, pressOnWindow, startApp } from "./harness.mjs";
import { sixteenPages } from "./longDocument.mjs";
import { screenshotDisplay } from "./screenshot.mjs";

const ARTIFACTS = path.join(path.dirname(fileURLToPath(import.meta.url)), ".artifacts");
// A 1 x 1 PNG.
const PIXEL = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=",
  "base64",
);

const listsDocument = (shared, port) => `# Lists

- one
  - nested
    - deeper
- two

1. first
2. second

![](sunset.png) ![](./img/a.png) ![](<${shared}/b.png>) ![](http://127.0.0.1:${port}/remote.png)
`;

const htmlPage = (port) => `<!doctype html>
<html><head><title>own page</title></head><body>
<p>A paragraph long enough for the preview to be shown at first.</p>
<button id="press" onclick="this.textContent = 'clicked'">press</button>
<div id="ran">no</div><div id="net">pending</div><div id="parent">pending</div>
<script>
  document.getElementById("ran").textContent = "yes";
  try { document.getElementById("parent").textContent = "reached " + parent.document.title; }
  catch (error) { document.getElementById("parent").textContent = "blocked"; }
  fetch("http://127.0.0.1:${port}/fetch").then(
    () => { document.getElementById("net").textContent = "reached"; },
    () => { document.getElementById("net").textContent = "refused"; });
</script>
<img src="http://127.0.0.1:${port}/pixel.png">
</body></html>
`;

describe("faults found using the reader, editor and chat", { timeout: 480_000 }, () => {
  let app;
  let home;
  let notes;
  let outputs;
  let server;
  const hits = [];

  const driver = () => app.driver;
  const find = (css, timeout = 10_000) => driver().wait(until.elementLocated(By.css(css)), timeout);
  const script = (body, ...args) => driver().executeScript(body, ...args);
  const exists = (css) => script("return !!document.querySelector(arguments[0])", css);
  const waitFor = (check, what, timeout = 5000) => driver().wait(check, timeout, what);
  // Clicks the file in the tree and waits until it is the shown document.
  const openInTree = (name) => openFileInTree(driver(), name);
  const keys = (...chord) => pressChord(driver(), ...chord);
  const editing = () => exists("textarea.md-editor");
  const screenshot = (name) => screenshotDisplay(path.join(ARTIFACTS, name));
  const chooseTheme = async (label) => {
    await (await find("button[aria-label=Settings]")).click();
    for (const choice of await driver().findElements(By.css("[role=dialog] button[aria-pressed]"))) {
      if ((await choice.getText()) === label) await choice.click();
    }
    await (await find("[role=dialog] button[aria-label=Close]")).click();
  };

  before(async () => {
    server = createServer((request, response) => {
      hits.push(request.url);
      response.end("x");
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const { port } = server.address();
    home = await mkdtemp(path.join(tmpdir(), "quirel-faults-"));
    notes = path.join(home, "notes", "a folder with a rather long name", "and another long folder name");
    outputs = path.join(home, "out");
    const shared = path.join(home, "shared pictures");
    await mkdir(path.join(notes, "img"), { recursive: true });
    await mkdir(shared);
    await mkdir(outputs);
    await writeFile(path.join(notes, "lists.md"), listsDocument(shared, port));
    await writeFile(path.join(notes, "sunset.png"), PIXEL);
    await writeFile(path.join(notes, "img", "a.png"), PIXEL);
    await writeFile(path.join(shared, "b.png"), PIXEL);
    await writeFile(path.join(notes, "page.html"), htmlPage(port));
    await writeFile(path.join(notes, "sixteen pages of notes with a long name.md"), sixteenPages());
    // A configured assistant, so that the chat input takes the focus.
    const data = dataDir(home);
    await mkdir(data, { recursive: true });
    await writeFile(
      path.join(data, "ai-config.json"),
      JSON.stringify({ api_url: "http://127.0.0.1:1/v1", api_key: "k", model: "m", temperature: 0.7, max_tokens: 100 }),
    );
    const answers = path.join(home, "dialog-answers.jsonl");
    await writeFile(answers, JSON.stringify(path.join(outputs, "cancelled.pdf")));
    app = await startApp({ home, args: [notes], env: { QUIREL_TEST_DIALOG_ANSWERS: answers } });
    await find(".sidebar-item");
  });

  after(async () => {
    await app?.stop();
    server?.close();
    if (home) await rm(home, { recursive: true, force: true });
  });

  it("shows bullets and numbers, nested levels with their own markers, in all three themes", async () => {
    await openInTree("lists.md");
    await find("article.md-body ul ul ul");
    for (const [label, file] of [["GitHub", "lists-github.png"], ["Minimal", "lists-minimal.png"], ["Dark", "lists-dark.png"]]) {
      await chooseTheme(label);
      const markers = await script(`
        const marker = (css) => getComputedStyle(document.querySelector(css)).listStyleType;
        return [marker("article > ul > li"), marker("article ul ul > li"), marker("article ul ul ul > li"), marker("article > ol > li")];`);
      assert.deepEqual(markers, ["disc", "circle", "square", "decimal"], label);
      await screenshot(file);
    }
    await chooseTheme("GitHub");
  });

  it("shows a document's local images from the workspace, none from outside it, and leaves remote ones to the policy", async () => {
    await openInTree("lists.md");
    await waitFor(() => script("return [...document.querySelectorAll('article img')].slice(0, 3).every((img) => img.complete)"), "images");
    const images = await script("return [...document.querySelectorAll('article img')].map((img) => [img.getAttribute('src'), img.naturalWidth])");
    for (const [index, [src, width]] of images.slice(0, 3).entries()) {
      assert.match(src, /^asset:\/\/localhost\//);
      // The third lies in a folder beside the workspace.
      assert.equal(width, index < 2 ? 1 : 0, `${decodeURIComponent(src)} is ${index < 2 ? "shown" : "not shown"}`);
    }
    assert.equal(images[3][0], `http://127.0.0.1:${server.address().port}/remote.png`);
    assert.equal(images[3][1], 0);
    assert.ok(!hits.includes("/remote.png"), "nothing was fetched from the web");
  });

  it("runs the HTML file's own script and onclick in a sandbox without network", async () => {
    await openInTree("page.html");
    const frame = await find("iframe.html-preview-frame");
    assert.equal(await frame.getAttribute("sandbox"), "allow-scripts");
    await driver().switchTo().frame(frame);
    try {
      await driver().wait(until.elementTextIs(await find("#ran"), "yes"), 5000);
      await (await find("#press")).click();
      await driver().wait(until.elementTextIs(await find("#press"), "clicked"), 5000);
      await driver().wait(until.elementTextIs(await find("#net"), "refused"), 5000);
      assert.equal(await (await find("#parent")).getText(), "blocked");
    } finally {
      await driver().switchTo().defaultContent();
    }
    assert.deepEqual(hits.filter((hit) => hit === "/fetch" || hit === "/pixel.png"), []);
  });

  it("opens the chat search with Ctrl+F in the chat panel and the document's find elsewhere", async () => {
    await openInTree("lists.md");
    await (await find("button[aria-label='AI Assistant']")).click();
    await waitFor(
      () => script("const box = document.querySelector('.ai-panel').getBoundingClientRect(); return Math.abs(box.right - window.innerWidth) < 1"),
      "the chat panel slides in",
    );
    await waitFor(() => script("return !document.querySelector('.ai-panel textarea.ai-input').disabled"), "the chat input is enabled");
    await (await find(".ai-panel textarea.ai-input")).click();
    await waitFor(() => script("return document.activeElement.classList.contains('ai-input')"), "the chat input has the focus");
    await pressOnWindow(home, "ctrl+f");
    await find(".ai-panel .ai-search-bar input");
    assert.equal(await exists("input[aria-label='Find in document']"), false);
    await (await find(".ai-panel .ai-search-bar input")).sendKeys(Key.ESCAPE);
    await (await find("button[aria-label='AI Assistant']")).click();
    await (await find("article.md-body h1")).click();
    await pressOnWindow(home, "ctrl+f");
    await find("input[aria-label='Find in document']");
    await (await find("input[aria-label='Find in document']")).sendKeys(Key.ESCAPE);
  });

  it("closes the find bar or a drop-down with Escape and stays in edit mode", async () => {
    await openInTree("lists.md");
    await keys(Key.CONTROL, "e");
    await find("textarea.md-editor");
    await keys(Key.CONTROL, "f");
    await (await find("input[aria-label='Find in document']")).sendKeys(Key.ESCAPE);
    await waitFor(async () => !(await exists("input[aria-label='Find in document']")), "the find bar closes");
    assert.equal(await editing(), true, "the find bar's Escape left edit mode");

    await (await find(".md-toolbar-heading")).click();
    await find(".md-toolbar-dropdown");
    await driver().actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(async () => !(await exists(".md-toolbar-dropdown")), "the heading menu closes");
    assert.equal(await editing(), true, "the heading menu's Escape left edit mode");

    await (await find("button[aria-label=Export]")).click();
    await find("[role=toolbar] [role=menu]");
    await driver().actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(async () => !(await exists("[role=toolbar] [role=menu]")), "the export menu closes");
    assert.equal(await editing(), true, "the export menu's Escape left edit mode");

    await driver().actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(async () => !(await editing()), "a plain Escape leaves edit mode");
  });

  it("keeps every top-bar control visible and usable at 680 and 700 px", async () => {
    const { width, height } = await driver().manage().window().getRect();
    await openInTree("sixteen pages of notes with a long name.md");
    await find("article.md-body h1");
    try {
      for (const target of [680, 700]) {
        await driver().manage().window().setRect({ width: target, height: 720 });
        await waitFor(() => script("return window.innerWidth <= arguments[0]", target), `a ${target} px window`);
        const problems = await script(`
          const bar = document.querySelector("[role=toolbar]");
          const path = bar.querySelector(".toolbar-path").getBoundingClientRect();
          const problems = [];
          for (const button of bar.querySelectorAll(":scope > .toolbar-btn, :scope > div > .toolbar-btn")) {
            const box = button.getBoundingClientRect();
            const name = button.getAttribute("aria-label") || button.title;
            if (box.left < 0 || box.right > window.innerWidth) problems.push(name + " is cut off");
            const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
            if (!button.contains(hit)) problems.push(name + " is covered");
            if (box.left < path.right - 0.5) problems.push(name + " overlaps the path");
          }
          return problems;`);
        assert.deepEqual(problems, [], `at ${target} px`);
        await screenshot(`top-bar-${target}.png`);
      }
    } finally {
      await driver().manage().window().setRect({ width, height });
    }
  });

  it("draws Clean Up Now as a button", async () => {
    await (await find("button[aria-label=Settings]")).click();
    for (const tab of await driver().findElements(By.css("[role=dialog] [role=tab]"))) {
      if ((await tab.getText()) === "Data") await tab.click();
    }
    const style = await script(`
      const button = [...document.querySelectorAll("[role=dialog] button")].find((b) => b.textContent === "Clean Up Now");
      const s = getComputedStyle(button);
      return [s.borderTopWidth, s.paddingLeft, s.backgroundColor];`);
    assert.equal(style[0], "1px");
    assert.notEqual(style[1], "0px");
    assert.notEqual(style[2], "rgba(0, 0, 0, 0)");
    await screenshot("data-settings.png");
    await (await find("[role=dialog] button[aria-label=Close]")).click();
  });

  it("keeps the window responsive during a PDF export and cancels it between pages", async () => {
    await openInTree("sixteen pages of notes with a long name.md");
    await find("article.md-body h1");
    await script(`
      window.__stall = 0;
      let last = performance.now();
      window.__ticker = setInterval(() => {
        const now = performance.now();
        window.__stall = Math.max(window.__stall, now - last);
        last = now;
      }, 10);`);
    await (await find("button[aria-label=Export]")).click();
    for (const item of await driver().findElements(By.css("[role=toolbar] [role=menuitem]"))) {
      if (!(await item.getText()).startsWith("PDF")) continue;
      await item.click();
      break;
    }
    await (await find(".export-progress button", 10_000)).click();
    await waitFor(() => script("return document.body.innerText.includes('Export cancelled')"), "the cancel toast", 20_000);
    const stall = await script("clearInterval(window.__ticker); return window.__stall");
    assert.ok(stall < 5000, `the window stalled for ${Math.round(stall)} ms`);
    await assert.rejects(access(path.join(outputs, "cancelled.pdf")), "nothing was written");
  });
});
