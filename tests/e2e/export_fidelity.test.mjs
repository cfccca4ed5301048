// What the PDF and HTML exports keep of a guide with local images in four
// places, nested lists, strike-through and a CJK table, in the real window
// and the three reading themes: each image is drawn, each list marker sits on
// its item's line and the strike-through line on its word (read from the PDF
// pages' pixels through pdftoppm), and the HTML page carries its images.
// Save dialogs are answered from QUIREL_TEST_DIALOG_ANSWERS.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, mkdtemp, readdir, readFile, rename, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, describe, it } from "node:test";
import { By, Key } from "selenium-webdriver";
import { openAssistantPanel, pressChord, pressOnWindow, startApp, waitFor } from "./harness.mjs";
import { captureDisplay, displayPixels, encodePng } from "./screenshot.mjs";

const run = promisify(execFile);
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A PNG of one colour.
function solidPng(width, height, rgb) {
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => rgb).flat())]);
  return encodePng(width, height, Buffer.concat(Array.from({ length: height }, () => row)));
}

const IMAGE_WIDTH = 160;
const IMAGE_HEIGHT = 90;
// Where each image lies from the guide's folder, and its colour.
const IMAGES = [
  { link: "here.png", file: "here.png", rgb: [220, 30, 30] },
  { link: "sub/deep.png", file: "sub/deep.png", rgb: [30, 180, 60] },
  { link: "../up.png", file: "../up.png", rgb: [30, 60, 220] },
  { link: "<图片 资料/cjk.png>", file: "图片 资料/cjk.png", rgb: [230, 140, 20] },
];

// Runs of other scripts in the guide's first line, and emoji.
const SCRIPTS = { korean: "한국어 텍스트", arabic: "النص العربي", devanagari: "हिन्दी पाठ", emoji: "🔒🙂🚀" };

const GUIDE = [
  `Korean ${SCRIPTS.korean}, Arabic ${SCRIPTS.arabic}, Devanagari ${SCRIPTS.devanagari}, emoji ${SCRIPTS.emoji}.`,
  "",
  "1. First",
  "2. Second",
  "   - nested bullet",
  "     - deeper bullet",
  "3. Third",
  "",
  "- plain bullet",
  "",
  "Some ~~struck~~ words after the lists.",
  "",
  "| 名称 | 설명 |",
  "| --- | --- |",
  "| 表格 | 한국어 🔒 |",
  "",
  ...IMAGES.map(({ link }) => `![](${link})\n`),
  "![remote](http://127.0.0.1:9/remote.png)",
  "",
].join("\n");

// Pictures of every size and kind the PDF must draw, each of its own colour.
const PICTURES = [
  { file: "plot.png", rgb: [200, 40, 160], width: 2100, height: 2100 },
  { file: "photo.jpg", rgb: [40, 150, 200], width: 493, height: 312 },
  { file: "drawing.svg", rgb: [120, 200, 40], width: 300, height: 120 },
  { file: "icon.png", rgb: [240, 120, 40], width: 48, height: 48 },
];

// A guide that names files no export may carry: a text file outside the
// workspace holding a secret, a system file, a picture outside the
// workspace, a picture under a protected folder and a text file named as a
// picture; and one picture of the workspace, which it carries.
const SECRET = "TOPSECRET-rclone-key";
const LEAKS = ["here.png", "../../.config/rclone/rclone.conf", "/etc/hostname", "../../outside.png", "../.ssh/key.png", "fake.png"];

// The app icon's square as the About panel shows it.
const ICON_SQUARE = [0x1c, 0x19, 0x17];
const ICON_SIZE = 128;

async function aboutWindow() {
  const found = await run("xdotool", ["search", "--onlyvisible", "--name", "^About Quirel$"]).catch(() => null);
  return found?.stdout.trim().split("\n")[0] || null;
}

// The pages of a PDF as RGB pixels, 820 px wide as the window lays the copy out.
async function pdfPages(file, folder) {
  const prefix = path.join(folder, path.basename(file, ".pdf"));
  await run("pdftoppm", ["-scale-to-x", "820", "-scale-to-y", "-1", file, prefix]);
  const names = (await readdir(folder)).filter((name) => name.startsWith(path.basename(prefix) + "-") && name.endsWith(".ppm"));
  const pages = [];
  for (const name of names.sort()) {
    const bytes = await readFile(path.join(folder, name));
    const [magic, width, height, max] = bytes.toString("latin1", 0, 40).split(/\s+/);
    assert.equal(magic, "P6");
    assert.equal(max, "255");
    const start = bytes.indexOf(Buffer.from("255\n")) + 4;
    pages.push({ width: Number(width), height: Number(height), pixels: bytes.subarray(start) });
  }
  return pages;
}

const pixel = (page, x, y) => {
  const at = (Math.round(y) * page.width + Math.round(x)) * 3;
  return [page.pixels[at], page.pixels[at + 1], page.pixels[at + 2]];
};
const near = (a, b, tolerance) => a.every((value, i) => Math.abs(value - b[i]) <= tolerance);

// The rows between top and bottom holding ink (anything far from the page's
// background) between left and right.
function inkRows(page, { left, right, top, bottom }) {
  const background = pixel(page, 5, 5);
  const rows = [];
  for (let y = Math.max(0, Math.floor(top)); y < Math.min(page.height, Math.ceil(bottom)); y++) {
    let ink = 0;
    for (let x = Math.floor(left); x < Math.ceil(right); x++) if (!near(pixel(page, x, y), background, 60)) ink++;
    rows.push({ y, ink, share: ink / (right - left) });
  }
  return rows.filter((row) => row.ink > 0);
}

// The shown article laid out as the exporter lays out its copy, 820 px wide
// with 40 px padding.
const COPY_OF_ARTICLE = `
  const block = document.createElement("div");
  block.style.cssText = "position:absolute;left:-9999px;top:0;width:820px;padding:40px;";
  const article = document.createElement("article");
  article.className = document.querySelector("article.md-body").className;
  article.innerHTML = document.querySelector("article.md-body").innerHTML;
  block.append(article);
  document.body.append(block);`;

// Where the exporter's copy puts each list item's first line and the
// struck word, measured from the copy's top left.
const MEASURE = `${COPY_OF_ARTICLE}
  const origin = block.getBoundingClientRect();
  const box = (rect) => ({ left: rect.left - origin.left, right: rect.right - origin.left, top: rect.top - origin.top, bottom: rect.bottom - origin.top });
  const items = [...article.querySelectorAll("li")].map((item) => {
    const walker = document.createTreeWalker(item, NodeFilter.SHOW_TEXT, { acceptNode: (n) => n.data.trim() ? 1 : 3 });
    const range = document.createRange();
    range.selectNodeContents(walker.nextNode());
    return box(range.getClientRects()[0]);
  });
  const struck = box(article.querySelector("del, s").getBoundingClientRect());
  const line = article.querySelector("p").firstChild;
  const runs = Object.fromEntries(Object.entries(arguments[0]).map(([script, text]) => {
    const range = document.createRange();
    const start = line.data.indexOf(text);
    range.setStart(line, start);
    range.setEnd(line, start + text.length);
    return [script, box(range.getBoundingClientRect())];
  }));
  // Which columns of each run hold ink when the engine's own text drawing
  // shapes it in the paragraph's font, from its first inked column on.
  const font = getComputedStyle(article.querySelector("p")).font;
  for (const [script, text] of Object.entries(arguments[0])) {
    const run = runs[script];
    const canvas = document.createElement("canvas");
    canvas.width = Math.ceil(run.right - run.left) + 8;
    canvas.height = Math.ceil(run.bottom - run.top) + 8;
    const context = canvas.getContext("2d");
    context.font = font;
    context.textBaseline = "middle";
    context.fillText(text, 4, canvas.height / 2);
    const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
    const inked = Array.from({ length: canvas.width }, (_, x) => {
      for (let y = 0; y < canvas.height; y++) if (pixels[(y * canvas.width + x) * 4 + 3] > 100) return 1;
      return 0;
    });
    run.shaped = inked.slice(inked.indexOf(1), inked.lastIndexOf(1) + 1);
  }
  block.remove();
  return { items, struck, runs };`;

describe("export fidelity", () => {
  let app;
  let home;
  let guideFolder;
  let outputs;
  const driver = () => app.driver;
  const script = (source, ...args) => driver().executeScript(source, ...args);
  const find = (selector) => waitFor(async () => (await driver().findElements(By.css(selector)))[0], selector);
  const toastText = (text) =>
    waitFor(() => script("return document.body.innerText.includes(arguments[0])", text), `the toast ${text}`, 120_000);
  const toastGone = (text) =>
    waitFor(async () => !(await script("return document.body.innerText.includes(arguments[0])", text)), `${text} gone`, 20_000);

  async function chooseTheme(label) {
    await (await find("button[aria-label=Settings]")).click();
    await (await driver().findElement(By.xpath(`//button[normalize-space()="${label}"]`))).click();
    await (await find("[role=dialog] button[aria-label=Close]")).click();
  }

  // The HTML export's menu item.
  async function exportHtmlFromMenu() {
    const exportMenu = await find("button[aria-label='Export']");
    await exportMenu.click();
    for (const item of await driver().findElements(By.css("button[role='menuitem']"))) {
      if ((await item.getText()).startsWith("HTML")) {
        await item.click();
        break;
      }
    }
  }

  async function openGuideFile(name) {
    if ((await driver().findElements(By.css(`.sidebar-item[data-path="guide/${name}"]`))).length === 0) {
      await (await find('.sidebar-item[data-path="guide"]')).click();
    }
    await (await find(`.sidebar-item[data-path="guide/${name}"]`)).click();
    await waitFor(() => script("return document.querySelector('[role=toolbar] .toolbar-path')?.innerText.includes(arguments[0])", name), name);
  }

  let base;
  before(async () => {
    // The workspace is the home folder; beside it lie files outside the workspace.
    base = await mkdtemp(path.join(tmpdir(), "quirel-export-"));
    home = path.join(base, "home");
    guideFolder = path.join(home, "guide");
    outputs = path.join(home, "out");
    for (const folder of [outputs, path.join(guideFolder, "sub"), path.join(guideFolder, "图片 资料")]) await mkdir(folder, { recursive: true });
    for (const { file, rgb } of IMAGES) await writeFile(path.join(guideFolder, file), solidPng(IMAGE_WIDTH, IMAGE_HEIGHT, rgb));
    await writeFile(path.join(guideFolder, "guide.md"), GUIDE);
    await mkdir(path.join(base, ".config/rclone"), { recursive: true });
    await writeFile(path.join(base, ".config/rclone/rclone.conf"), `[remote]\ntype = s3\nsecret_access_key = ${SECRET}\n`);
    await writeFile(path.join(base, "outside.png"), solidPng(8, 8, [1, 2, 3]));
    await mkdir(path.join(home, ".ssh"), { recursive: true });
    await writeFile(path.join(home, ".ssh/key.png"), solidPng(8, 8, [4, 5, 6]));
    await writeFile(path.join(guideFolder, "fake.png"), `secret = ${SECRET}\n`);
    await writeFile(path.join(guideFolder, "leaks.md"), LEAKS.map((link) => `![](${link})\n`).join("\n"));
    await writeFile(path.join(guideFolder, "pictures.md"), PICTURES.map(({ file }) => `![${file}](${file})\n`).join("\n"));
    for (const { file, rgb, width, height } of PICTURES) {
      if (file.endsWith(".png")) await writeFile(path.join(guideFolder, file), solidPng(width, height, rgb));
    }
    await writeFile(
      path.join(guideFolder, "drawing.svg"),
      `<svg xmlns="http://www.w3.org/2000/svg" width="300" height="120"><rect width="300" height="120" fill="rgb(${PICTURES[2].rgb})"/></svg>`,
    );
    const answers = ["github", "minimal", "dark"].map((theme) => path.join(outputs, `guide-${theme}.pdf`));
    answers.push(path.join(outputs, "guide.html"), path.join(outputs, "leaks.html"), path.join(outputs, "pictures.pdf"));
    await writeFile(path.join(base, "answers.jsonl"), answers.map((answer) => JSON.stringify(answer)).join("\n"));
    app = await startApp({
      home,
      args: [home],
      env: { QUIREL_TEST_DIALOG_ANSWERS: path.join(base, "answers.jsonl") },
    });
    await openGuideFile("guide.md");
    await find("article.md-body ol");
    await waitFor(() => script("return [...document.querySelectorAll('article.md-body img')].filter((i) => i.naturalWidth > 0).length === 4"), "the images in the window");
  });

  after(async () => {
    await app?.stop();
    if (base) await rm(base, { recursive: true, force: true });
  });

  for (const [label, theme] of [["GitHub", "github"], ["Minimal", "minimal"], ["Dark", "dark"]]) {
    it(`draws the images, markers and strike-through where the window shows them (${theme})`, async () => {
      if (theme !== "github") await chooseTheme(label);
      await waitFor(() => script("return localStorage.getItem('quirel-theme')").then((t) => t === theme), theme);
      await wait(500);
      await captureDisplay(`export-guide-reader-${theme}`);
      const layout = await script(MEASURE, SCRIPTS);
      await pressChord(driver(), Key.CONTROL, Key.SHIFT, "e");
      // The remote picture, which the page may not load, is named as not drawn.
      await toastText("Exported as PDF. Images that could not be drawn: http://127.0.0.1:9/remote.png");
      await toastGone("Exported as PDF");
      const pages = await pdfPages(path.join(outputs, `guide-${theme}.pdf`), outputs);
      if (process.env.QUIREL_SCREENSHOTS) await run("cp", [path.join(outputs, `guide-${theme}.pdf`), process.env.QUIREL_SCREENSHOTS]);
      assert.ok(pages.length >= 1);

      for (const { file, rgb } of IMAGES) {
        let drawn = 0;
        for (const page of pages) {
          for (let at = 0; at < page.pixels.length; at += 3) if (near([page.pixels[at], page.pixels[at + 1], page.pixels[at + 2]], rgb, 40)) drawn++;
        }
        assert.ok(drawn >= 0.8 * IMAGE_WIDTH * IMAGE_HEIGHT, `${file} drawn in ${theme}: ${drawn} pixels of its colour`);
      }

      // Compared on the page itself: the rasteriser may draw a whole line a
      // little lower than the window, but marker, text and line together.
      const [first] = pages;
      const extent = (rows) => [rows[0].y, rows.at(-1).y];
      for (const [index, line] of layout.items.entries()) {
        const around = { top: line.top - 6, bottom: line.bottom + 16 };
        const text = inkRows(first, { left: line.left, right: line.left + 40, ...around });
        const marker = inkRows(first, { left: line.left - 34, right: line.left - 2, ...around });
        assert.ok(text.length > 0 && marker.length > 0, `item ${index} has text and a marker in ${theme}`);
        const [textTop, textBottom] = extent(text);
        const [markerTop, markerBottom] = extent(marker);
        assert.ok(
          markerTop >= textTop - 3 && markerBottom <= textBottom + 3,
          `item ${index}'s marker (${markerTop}-${markerBottom}) on its text's line (${textTop}-${textBottom}) in ${theme}`,
        );
      }
      // The ordered items' numbers keep their dot: "1." is wider than a bullet.
      const inkWidth = (line) => {
        const background = pixel(first, 5, 5);
        const columns = [];
        for (let x = line.left - 34; x < line.left - 2; x++) {
          for (let y = line.top - 6; y < line.bottom + 16; y++) {
            if (!near(pixel(first, x, y), background, 60)) {
              columns.push(x);
              break;
            }
          }
        }
        return columns.length === 0 ? 0 : columns.at(-1) - columns[0] + 1;
      };
      const [numberWidth, bulletWidth] = [inkWidth(layout.items[0]), inkWidth(layout.items[5])];
      assert.ok(numberWidth > bulletWidth, `"1." (${numberWidth} px) wider than "•" (${bulletWidth} px) in ${theme}`);

      const { struck } = layout;
      const word = inkRows(first, { left: struck.left, right: struck.right, top: struck.top - 6, bottom: struck.bottom + 16 });
      const [wordTop, wordBottom] = extent(word);
      const stripe = word.filter((row) => row.share > 0.9);
      assert.ok(stripe.length > 0, `a strike-through line in ${theme}`);
      for (const { y } of stripe) {
        const share = (y - wordTop) / (wordBottom - wordTop);
        assert.ok(share > 0.35 && share < 0.85, `the strike-through crosses its word in ${theme} (row ${y} in ${wordTop}-${wordBottom})`);
      }

      // Each script drawn as wide as the window lays it out, the emoji in colour.
      const background = pixel(first, 5, 5);
      for (const [name, run] of Object.entries(layout.runs)) {
        const columns = [];
        let coloured = 0;
        for (let x = Math.floor(run.left) - 1; x < Math.ceil(run.right) + 1; x++) {
          let inked = false;
          for (let y = Math.floor(run.top); y < Math.ceil(run.bottom); y++) {
            const [r, g, b] = pixel(first, x, y);
            if (!near([r, g, b], background, 60)) inked = true;
            if (Math.max(r, g, b) - Math.min(r, g, b) > 100) coloured++;
          }
          if (inked) columns.push(x);
        }
        assert.ok(columns.length > 0, `${name} drawn in ${theme}`);
        const width = columns.at(-1) - columns[0] + 1;
        const laidOut = run.right - run.left;
        assert.ok(width >= 0.85 * laidOut && width <= laidOut + 2, `${name} ${width} px wide as laid out (${Math.round(laidOut)} px) in ${theme}`);
        // Where the page has ink, column by column, as where the engine's
        // own drawing of the run has it: unjoined or reordered letters, or
        // boxes, put ink elsewhere.
        const drawn = run.shaped.map((_, i) => (columns.includes(columns[0] + i) ? 1 : 0));
        const agree = run.shaped.filter((inked, i) => inked === drawn[i]).length / run.shaped.length;
        assert.ok(agree > 0.8, `${name} shaped as the window shapes it in ${theme} (${Math.round(agree * 100)}% of columns agree)`);
        if (name === "emoji") assert.ok(coloured > 0.2 * laidOut * (run.bottom - run.top), `the emoji in colour in ${theme}`);
      }
    });
  }

  it("writes an HTML page that carries its local images and keeps remote ones as links", async () => {
    await chooseTheme("GitHub");
    await exportHtmlFromMenu();
    await toastText("Exported as HTML");
    const moved = path.join(home, "elsewhere");
    await mkdir(moved);
    await rename(path.join(outputs, "guide.html"), path.join(moved, "guide.html"));
    const page = await readFile(path.join(moved, "guide.html"), "utf8");
    const sources = [...page.matchAll(/<img [^>]*src="([^"]*)"/g)].map((match) => match[1]);
    assert.equal(sources.length, IMAGES.length + 1);
    for (const [index, { file }] of IMAGES.entries()) {
      const [, base64] = sources[index].match(/^data:image\/png;base64,(.*)$/) ?? [];
      assert.ok(base64, `${file} is inside the page`);
      assert.deepEqual(Buffer.from(base64, "base64"), await readFile(path.join(guideFolder, file)));
    }
    assert.equal(sources.at(-1), "http://127.0.0.1:9/remote.png");
  });

  it("carries into an HTML page only the pictures of the workspace, and keeps every other address as written", async () => {
    await toastGone("Exported as HTML");
    await openGuideFile("leaks.md");
    await waitFor(() => script("return document.querySelectorAll('article.md-body img').length === arguments[0]", LEAKS.length), "the leaks guide");
    await exportHtmlFromMenu();
    await toastText("Exported as HTML");
    const page = await readFile(path.join(outputs, "leaks.html"), "utf8");
    const sources = [...page.matchAll(/<img [^>]*src="([^"]*)"/g)].map((match) => match[1]);
    const [, here] = sources[0].match(/^data:image\/png;base64,(.*)$/) ?? [];
    assert.deepEqual(Buffer.from(here ?? "", "base64"), await readFile(path.join(guideFolder, "here.png")));
    assert.deepEqual(sources.slice(1), LEAKS.slice(1));
    assert.ok(!page.includes(SECRET) && !page.includes(Buffer.from(SECRET).toString("base64").slice(0, 16)), "no secret in the page");
    assert.ok(!page.includes("asset:"), "no asset address in the page");
  });

  it("draws every picture, large, JPEG, SVG and small, where the window lays it out", async () => {
    await toastGone("Exported as HTML");
    const jpeg = await script(
      `const canvas = document.createElement("canvas");
       [canvas.width, canvas.height] = [arguments[0], arguments[1]];
       const context = canvas.getContext("2d");
       context.fillStyle = "rgb(" + arguments[2].join(",") + ")";
       context.fillRect(0, 0, canvas.width, canvas.height);
       return canvas.toDataURL("image/jpeg", 0.95).split(",")[1];`,
      PICTURES[1].width,
      PICTURES[1].height,
      PICTURES[1].rgb,
    );
    await writeFile(path.join(guideFolder, "photo.jpg"), Buffer.from(jpeg, "base64"));
    await openGuideFile("pictures.md");
    await waitFor(
      () => script("return [...document.querySelectorAll('article.md-body img')].filter((i) => i.complete && i.naturalWidth > 0).length === arguments[0]", PICTURES.length),
      "the pictures in the window",
    );
    // Each picture's box in the copy the exporter lays out, 820 px wide.
    const boxes = await driver().executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      ${COPY_OF_ARTICLE}
      Promise.all([...article.querySelectorAll("img")].map((i) => i.decode().catch(() => {}))).then(() => {
        const origin = block.getBoundingClientRect();
        const boxes = [...article.querySelectorAll("img")].map((image) => {
          const r = image.getBoundingClientRect();
          return { left: r.left - origin.left, top: r.top - origin.top, width: r.width, height: r.height };
        });
        block.remove();
        done(boxes);
      });`);
    await pressChord(driver(), Key.CONTROL, Key.SHIFT, "e");
    await toastText("Exported as PDF");
    assert.ok(!(await script("return document.body.innerText.includes('could not be drawn')")), "every picture drawn");
    await toastGone("Exported as PDF");
    const pages = await pdfPages(path.join(outputs, "pictures.pdf"), outputs);
    if (process.env.QUIREL_SCREENSHOTS) await run("cp", [path.join(outputs, "pictures.pdf"), process.env.QUIREL_SCREENSHOTS]);
    const pageHeight = (820 * 297) / 210;
    for (const [index, { file, rgb }] of PICTURES.entries()) {
      const box = boxes[index];
      assert.ok(box.width > 20 && box.height > 20, `${file} laid out (${JSON.stringify(box)})`);
      let drawn = 0;
      let missed = 0;
      // Every fourth pixel of the box, on whichever page it falls.
      for (let y = box.top + 3; y < box.top + box.height - 3; y += 4) {
        const page = pages[Math.floor(y / pageHeight)];
        const row = y - Math.floor(y / pageHeight) * pageHeight;
        if (!page || row < 2 || row > page.height - 3) continue;
        for (let x = box.left + 3; x < box.left + box.width - 3; x += 4) {
          if (near(pixel(page, x, row), rgb, 40)) drawn++;
          else missed++;
        }
      }
      assert.ok(drawn > 0 && drawn >= 0.9 * (drawn + missed), `${file} drawn where the window lays it out: ${drawn} of ${drawn + missed} samples`);
    }
  });

  it("shows Korean, Arabic, Devanagari and emoji in the editor and the chat, and the About panel and developer menu", async () => {
    for (const [label, theme] of [["GitHub", "github"], ["Minimal", "minimal"], ["Dark", "dark"]]) {
      await chooseTheme(label);
      await (await driver().findElement(By.xpath("//button[normalize-space()='Edit']"))).click();
      await (await find("textarea.md-editor")).sendKeys(Key.chord(Key.CONTROL, Key.HOME));
      await waitFor(() => script("return document.querySelector('textarea.md-editor').selectionStart === 0"), "the caret at the start");
      await captureDisplay(`export-guide-editor-${theme}`);
      await driver().actions().sendKeys(Key.ESCAPE).perform();
      await waitFor(async () => !(await script("return !!document.querySelector('textarea.md-editor')")), "back to reading");
      await openAssistantPanel(driver());
      await script(
        `const input = document.querySelector('.ai-panel textarea');
         Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(input, arguments[0]);
         input.dispatchEvent(new Event('input', { bubbles: true }));`,
        "한국어 النص العربي हिन्दी 🔒🙂",
      );
      await wait(300);
      await captureDisplay(`export-guide-chat-${theme}`);
      await (await find("button[aria-label='AI Assistant']")).click();
      const devButton = () => driver().findElement(By.xpath("//button[.//span[normalize-space()='Dev']]"));
      await (await devButton()).click();
      // The first press turns developer mode on where it was off.
      if ((await driver().findElements(By.css("[role=menu]"))).length === 0) await (await devButton()).click();
      const consoleItem = await waitFor(async () => {
        for (const item of await driver().findElements(By.css("button[role='menuitem']"))) {
          if ((await item.getText()).includes("Dev Console")) return item;
        }
        return null;
      }, "the Dev Console item");
      const rect = await consoleItem.getRect();
      assert.ok(rect.height < 40, `the Dev Console item stays on one line (${rect.height} px)`);
      await captureDisplay(`export-guide-dev-menu-${theme}`);
      await driver().actions().sendKeys(Key.ESCAPE).perform();

      // The About panel of this build, which no icon theme knows, shows the
      // app's own icon: its dark square with the light drop.
      await pressOnWindow(home, "F10");
      await pressOnWindow(home, "Return");
      await pressOnWindow(home, "Return");
      const about = await waitFor(aboutWindow, "the About panel");
      const { stdout } = await run("xdotool", ["getwindowgeometry", "--shell", about]);
      const geometry = Object.fromEntries(stdout.trim().split("\n").map((line) => line.split("=")).map(([k, v]) => [k, Number(v)]));
      await waitFor(async () => {
        const { width, rows } = await displayPixels();
        let square = 0;
        for (let y = geometry.Y; y < geometry.Y + geometry.HEIGHT; y++) {
          for (let x = geometry.X; x < geometry.X + geometry.WIDTH; x++) {
            const at = y * (1 + width * 3) + 1 + x * 3;
            if (near([rows[at], rows[at + 1], rows[at + 2]], ICON_SQUARE, 6)) square++;
          }
        }
        return square > 0.4 * ICON_SIZE * ICON_SIZE;
      }, `the app's icon in the About panel (${theme})`);
      await captureDisplay(`export-guide-about-${theme}`);
      await run("xdotool", ["windowfocus", "--sync", about]);
      await run("xdotool", ["key", "Escape"]);
      await waitFor(async () => !(await aboutWindow()), "the About panel closed");
    }
  });
});
