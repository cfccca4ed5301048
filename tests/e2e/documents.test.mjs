// Documents in the real window: the workspace and its tree, rendering in the
// reading themes, auto-save and the timeline, changes on disk, earlier
// versions, large files, the tree's file operations, file search, and the
// image, PDF, Word, workbook and HTML views.
import assert from "node:assert/strict";
import { access, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { crc32 } from "node:zlib";
import { By, Key, until } from "selenium-webdriver";
import { startApp, waitFor } from "./harness.mjs";

// A 1×1 PNG.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=",
  "base64",
);

// A ZIP archive of stored (uncompressed) entries, enough for Office files.
function zip(files) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, content] of Object.entries(files)) {
    const data = Buffer.from(content);
    const nameBytes = Buffer.from(name);
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x21, 12);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x21, 14);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBytes, data);
    centrals.push(central, nameBytes);
    offset += 30 + nameBytes.length + data.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(Object.keys(files).length, 8);
  end.writeUInt16LE(Object.keys(files).length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

// A PDF of one line of text per page.
function pdf(lines) {
  const objects = ["<< /Type /Catalog /Pages 2 0 R >>", ""];
  const kids = [];
  const font = 3 + lines.length * 2;
  lines.forEach((line, i) => {
    const page = 3 + i * 2;
    kids.push(`${page} 0 R`);
    const stream = `BT /F1 24 Tf 72 720 Td (${line}) Tj ET`;
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents ${page + 1} 0 R /Resources << /Font << /F1 ${font} 0 R >> >> >>`);
    objects.push(`<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`);
  });
  objects[1] = `<< /Type /Pages /Kids [${kids.join(" ")}] /Count ${lines.length} >>`;
  objects.push("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  let body = "%PDF-1.4\n";
  const offsets = objects.map((object, i) => {
    const at = body.length;
    body += `${i + 1} 0 obj\n${object}\nendobj\n`;
    return at;
  });
  const xref = body.length;
  body += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  body += offsets.map((at) => `${String(at).padStart(10, "0")} 00000 n \n`).join("");
  body += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(body, "latin1");
}

const DOCX = zip({
  "[Content_Types].xml":
    '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>',
  "_rels/.rels":
    '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>',
  "word/document.xml":
    '<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>Hello from Word</w:t></w:r></w:p></w:body></w:document>',
});

const sheetXml = (cells) =>
  `<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1">${cells}</row></sheetData></worksheet>`;
const XLSX = zip({
  "[Content_Types].xml":
    '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>',
  "_rels/.rels":
    '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>',
  "xl/workbook.xml":
    '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="First" sheetId="1" r:id="rId1"/><sheet name="Second" sheetId="2" r:id="rId2"/></sheets></workbook>',
  "xl/_rels/workbook.xml.rels":
    '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/></Relationships>',
  "xl/worksheets/sheet1.xml": sheetXml('<c r="A1" t="inlineStr"><is><t>apples</t></is></c><c r="B1"><v>42</v></c>'),
  "xl/worksheets/sheet2.xml": sheetXml('<c r="A1" t="inlineStr"><is><t>pears</t></is></c>'),
});

const NOTES = `# Notes

Some **bold** text and https://example.org linked.

\`\`\`rust
fn main() { let x = 1; }
\`\`\`

<script>window.__pwned = true</script>
<img src="none.png" onerror="window.__pwned = true">
`;

async function makeWorkspace(root) {
  const ws = path.join(root, "workspace");
  await mkdir(path.join(ws, "zeta"), { recursive: true });
  await mkdir(path.join(ws, "alpha"), { recursive: true });
  await writeFile(path.join(ws, "alpha", "inner.md"), "# Inner\n");
  await writeFile(path.join(ws, "notes.md"), NOTES);
  await writeFile(path.join(ws, "a-first.md"), "# First\n");
  for (const name of ["long.md", "longer.md"]) {
    await writeFile(path.join(ws, name), Array.from({ length: 300 }, (_, i) => `${name} paragraph ${i}.\n`).join("\n"));
  }
  await writeFile(path.join(ws, "图 片 1.png"), PNG);
  await writeFile(path.join(ws, "three.pdf"), pdf(["Page one", "Page two", "Page three"]));
  await writeFile(path.join(ws, "letter.docx"), DOCX);
  await writeFile(path.join(ws, "book.xlsx"), XLSX);
  const request = JSON.stringify({ quirelIpcRequest: { id: 7, cmd: "save_file", args: { path: path.join(ws, "pwned.txt"), content: "pwned" } } });
  await writeFile(
    path.join(ws, "page.html"),
    `<!DOCTYPE html><html><body><p id="visible">A page with enough visible text to preview.</p>
    <script>parent.postMessage(${request}, "*"); top.postMessage(${request}, "*");</script></body></html>`,
  );
  await writeFile(path.join(ws, "big.txt"), "0123456789abcde\n".repeat((6 * 1024 * 1024) / 16));
  await writeFile(path.join(ws, "huge.txt"), "0123456789abcde\n".repeat((11 * 1024 * 1024) / 16));
  return ws;
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const exists = (file) => access(file).then(() => true, () => false);

const rowNames = (driver) =>
  driver.executeScript("return [...document.querySelectorAll('.sidebar-item')].map((row) => row.dataset.path)");
const row = (driver, name) => driver.findElement(By.css(`.sidebar-item[data-path="${name}"]`));
const toastTexts = (driver) =>
  driver.executeScript("return [...document.querySelectorAll('.toast-item')].map((t) => t.textContent)");
const waitForToast = (driver, text) =>
  waitFor(async () => (await toastTexts(driver)).some((t) => t.includes(text)), `the toast "${text}"`);
const buttonByText = (driver, text) => driver.findElement(By.xpath(`//button[normalize-space()="${text}"]`));
const articleText = (driver) => driver.executeScript("return document.querySelector('article.md-body')?.textContent ?? ''");
const dots = (driver) => driver.executeScript("return document.querySelectorAll('.timeline-dot').length");

const currentRow = (driver) =>
  driver.executeScript("return document.querySelector('.sidebar-item[aria-current=page]')?.dataset.path");

async function openFromTree(driver, name) {
  await (await row(driver, name)).click();
  await waitFor(async () => (await currentRow(driver)) === name, `${name} to open`);
}

async function contextMenu(driver, target, item) {
  await driver.actions().contextClick(target).perform();
  await (await driver.findElement(By.xpath(`//div[@class="ctx-menu"]//button[normalize-space()="${item}"]`))).click();
}

describe("documents", { timeout: 180_000 }, () => {
  let root;
  let ws;
  let app;
  before(async () => {
    root = await mkdtemp(path.join(tmpdir(), "quirel-docs-"));
    ws = await makeWorkspace(root);
    const answers = path.join(root, "answers.jsonl");
    await writeFile(answers, `${JSON.stringify(ws)}\n`);
    app = await startApp({ home: path.join(root, "home"), env: { QUIREL_TEST_DIALOG_ANSWERS: answers } });
  });
  after(async () => {
    await app?.stop();
    await rm(root, { recursive: true, force: true });
  });

  it("opens a folder chosen in the open panel as the workspace, folders first", async () => {
    const { driver } = app;
    await (await driver.findElement(By.css("[role=toolbar] button[title^='Open']"))).click();
    const names = await waitFor(async () => {
      const list = await rowNames(driver);
      return list.length > 0 && list;
    }, "the tree");
    assert.deepEqual(names.slice(0, 3), ["alpha", "zeta", "a-first.md"]);
    await (await row(driver, "alpha")).click();
    await waitFor(async () => (await rowNames(driver)).includes("alpha/inner.md"), "the sub-folder's entries");
  });

  it("renders Markdown highlighted and sanitised, in all three themes", async () => {
    const { driver } = app;
    await openFromTree(driver, "notes.md");
    await waitFor(async () => (await articleText(driver)).includes("Notes"), "the rendered document");
    const facts = await driver.executeScript(`
      const article = document.querySelector("article.md-body");
      return {
        keyword: article.querySelector("pre.hljs .hljs-keyword")?.textContent,
        link: article.querySelector("a[href='https://example.org']") !== null,
        script: article.querySelector("script") !== null,
        onerror: article.querySelector("[onerror]") !== null,
        pwned: window.__pwned === true,
        theme: article.className,
      };`);
    assert.deepEqual(facts, { keyword: "fn", link: true, script: false, onerror: false, pwned: false, theme: "md-body theme-github" });

    const h1Colour = () =>
      driver.executeScript("return getComputedStyle(document.querySelector('article.md-body h1')).color");
    await (await driver.findElement(By.css("button[aria-label=Settings]"))).click();
    for (const [label, theme] of [["Minimal", "theme-minimal"], ["Dark", "theme-dark"], ["GitHub", "theme-github"]]) {
      await (await buttonByText(driver, label)).click();
      await waitFor(
        async () => (await driver.executeScript("return document.querySelector('article.md-body').className")).includes(theme),
        theme,
      );
      if (theme === "theme-dark") assert.equal(await h1Colour(), "rgb(245, 245, 244)");
    }
    await (await driver.findElement(By.css("[role=dialog] button[aria-label=Close]"))).click();
  });

  it("writes an edit to disk 3 s later and adds a timeline dot", async () => {
    const { driver } = app;
    await openFromTree(driver, "a-first.md");
    await waitFor(async () => (await dots(driver)) === 2, "the current dot and one snapshot");
    await (await driver.findElement(By.css("button[aria-label='Edit mode']"))).click();
    const editor = await waitFor(() => driver.findElement(By.css("textarea.md-editor")), "the editor");
    await editor.sendKeys(Key.END, " edited");
    await pause(1500);
    assert.equal(await readFile(path.join(ws, "a-first.md"), "utf8"), "# First\n");
    await waitFor(async () => (await readFile(path.join(ws, "a-first.md"), "utf8")) === "# First\n edited", "the auto-save");
    await waitFor(async () => (await dots(driver)) === 3, "a new dot");
    // The watcher reports the save back; it is known as our own and changes nothing.
    await pause(1800);
    assert.equal(await driver.findElements(By.css("[role=dialog]")).then((d) => d.length), 0);
  });

  it("shows an earlier version read-only and returns with Back to Latest", async () => {
    const { driver } = app;
    const [, , older] = await driver.findElements(By.css(".timeline-dot"));
    await older.click();
    const back = await waitFor(() => buttonByText(driver, "Back to Latest"), "the history badge");
    assert.equal(await driver.findElements(By.css("textarea.md-editor")).then((t) => t.length), 0);
    await waitFor(async () => (await articleText(driver)).trim() === "First", "the earlier text");
    await back.click();
    await waitFor(async () => (await driver.findElements(By.xpath('//button[normalize-space()="Back to Latest"]'))).length === 0, "the badge to go");
    await waitFor(async () => (await articleText(driver)).includes("edited"), "the latest text");
  });

  it("reloads a change on disk silently, and asks when there are edits", async () => {
    const { driver } = app;
    await writeFile(path.join(ws, "a-first.md"), "# Changed outside\n");
    await waitFor(async () => (await articleText(driver)).includes("Changed outside"), "the reload");

    await (await driver.findElement(By.css("button[aria-label='Edit mode']"))).click();
    const editor = await waitFor(() => driver.findElement(By.css("textarea.md-editor")), "the editor");
    await editor.sendKeys(Key.END, " mine");
    await writeFile(path.join(ws, "a-first.md"), "# Theirs\n");
    const load = await waitFor(() => buttonByText(driver, "Load External Version"), "the conflict dialog", 6000);
    await pause(3200);
    assert.equal(await readFile(path.join(ws, "a-first.md"), "utf8"), "# Theirs\n");
    await load.click();
    await waitFor(async () => (await editor.getAttribute("value")) === "# Theirs\n", "the external text");
    await pause(3200);
    assert.equal(await readFile(path.join(ws, "a-first.md"), "utf8"), "# Theirs\n");
    await driver.findElement(By.css("body")).sendKeys(Key.ESCAPE);
  });

  it("asks before a 6 MiB file and refuses an 11 MiB one", async () => {
    const { driver } = app;
    await (await row(driver, "big.txt")).click();
    await driver.wait(until.alertIsPresent(), 5000);
    const alert = await driver.switchTo().alert();
    assert.match(await alert.getText(), /\(6\.0MB\)/);
    await alert.accept();
    await waitFor(
      () => driver.executeScript("return document.querySelector('pre.plain-text')?.textContent.startsWith('0123456789abcde\\n') === true"),
      "the large file",
    );
    await (await row(driver, "huge.txt")).click();
    await driver.wait(until.alertIsPresent(), 5000);
    await (await driver.switchTo().alert()).accept();
    await waitForToast(driver, "Cannot open file, check the path");
  });

  it("creates from a template, renames, copies the path and moves to the trash from the context menu", async () => {
    const { driver } = app;
    await contextMenu(driver, await driver.findElement(By.css(".file-tree-empty, .file-tree-list")), "New File");
    const name = await waitFor(() => driver.findElement(By.css(".new-file-input")), "the new-file dialog");
    await name.sendKeys("todo", Key.ENTER);
    await waitForToast(driver, "Created: todo.md");
    assert.equal(await readFile(path.join(ws, "todo.md"), "utf8"), "# New Document\n\n");

    await contextMenu(driver, await row(driver, "todo.md"), "Rename");
    const field = await waitFor(() => driver.findElement(By.css(".rename-input")), "the rename field");
    assert.equal(await driver.executeScript("const f = document.querySelector('.rename-input'); return [f.selectionStart, f.selectionEnd];").then(String), "0,4");
    await field.sendKeys("done", Key.ENTER);
    await waitForToast(driver, "Renamed");
    assert.equal(await exists(path.join(ws, "done.md")), true);
    assert.equal(await exists(path.join(ws, "todo.md")), false);

    await contextMenu(driver, await row(driver, "done.md"), "Copy Path");
    await waitForToast(driver, "Path copied");
    // The page may not read the clipboard; a paste into a field shows what it holds.
    const probe = await driver.executeScript(
      "const field = document.createElement('textarea'); document.body.appendChild(field); return field;",
    );
    await probe.sendKeys(Key.chord(Key.CONTROL, "v"));
    assert.equal(await probe.getAttribute("value"), path.join(ws, "done.md"));
    await driver.executeScript("arguments[0].remove()", probe);

    await contextMenu(driver, await row(driver, "done.md"), "Move to Trash");
    await waitForToast(driver, "Moved to Trash");
    assert.equal(await exists(path.join(ws, "done.md")), false);
    await waitFor(async () => !(await rowNames(driver)).includes("done.md"), "the tree without it");
  });

  it("finds a file by name and opens it with Enter", async () => {
    const { driver } = app;
    await (await driver.findElement(By.css("button[aria-label='Search Files']"))).click();
    const query = await waitFor(() => driver.findElement(By.css(".file-search-field")), "the search field");
    await query.sendKeys("inner");
    await waitFor(
      () => driver.executeScript("return document.querySelector('.file-search-result')?.textContent.includes('inner.md')"),
      "the result",
    );
    await query.sendKeys(Key.ENTER);
    await waitFor(async () => (await articleText(driver)).includes("Inner"), "the found document");
  });

  it("opens the next document at its top after the last one was scrolled down", async () => {
    const { driver } = app;
    const scrolled = () => driver.executeScript("return document.querySelector('.md-scroll')?.scrollTop ?? -1");
    const scrollDown = async () => {
      await driver.executeScript("document.querySelector('.md-scroll').scrollTop = 2500");
      await waitFor(async () => (await scrolled()) > 1500, "the document scrolled down");
    };
    await (await row(driver, "long.md")).click();
    await waitFor(async () => (await articleText(driver)).includes("long.md paragraph 299"), "the long document");
    await scrollDown();
    for (const name of ["longer.md", "long.md"]) {
      await (await row(driver, name)).click();
      await waitFor(async () => (await articleText(driver)).startsWith(`${name} paragraph 0`), name);
      assert.equal(await scrolled(), 0, `${name} opens at its top`);
      const top = await driver.executeScript(
        "const h = document.querySelector('article.md-body > :first-child').getBoundingClientRect(); const pane = document.querySelector('.md-scroll').getBoundingClientRect(); return h.top >= pane.top && h.bottom <= pane.bottom",
      );
      assert.ok(top, `${name}'s first block is in view`);
      await scrollDown();
    }
  });

  it("shows an image whose name holds a space and Chinese characters", async () => {
    const { driver } = app;
    await (await row(driver, "图 片 1.png")).click();
    const width = await waitFor(
      () => driver.executeScript("const img = document.querySelector('img[alt=Preview]'); return img?.complete && img.naturalWidth"),
      "the image",
    );
    assert.equal(width, 1);
  });

  it("shows a 3-page PDF, a Word document and a workbook of two sheets", async () => {
    const { driver } = app;
    await (await row(driver, "three.pdf")).click();
    await waitFor(
      () => driver.executeScript("return document.querySelector('.pdf-controls')?.textContent.includes('1 / 3')"),
      "the PDF's pages",
      15000,
    );
    const drawn = await waitFor(
      () =>
        driver.executeScript(`
          const canvas = document.querySelector(".pdf-canvas");
          if (!canvas || !canvas.width) return false;
          const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
          for (let i = 0; i < pixels.length; i += 4) if (pixels[i + 3] && pixels[i] < 128) return true;
          return false;`),
      "dark ink on the page",
    );
    assert.equal(drawn, true);
    await (await buttonByText(driver, "Next")).click();
    await waitFor(() => driver.executeScript("return document.querySelector('.pdf-controls').textContent.includes('2 / 3')"), "page 2");

    await (await row(driver, "letter.docx")).click();
    await waitFor(
      () => driver.executeScript("return document.querySelector('.docx-preview')?.textContent.includes('Hello from Word')"),
      "the Word text",
    );

    await (await row(driver, "book.xlsx")).click();
    const tabs = await waitFor(
      () => driver.executeScript("const t = [...document.querySelectorAll('.excel-tab')].map((b) => b.textContent); return t.length && t"),
      "the sheet tabs",
    );
    assert.deepEqual(tabs, ["First", "Second"]);
    assert.match(await driver.executeScript("return document.querySelector('.excel-table tbody').textContent"), /1apples42/);
    await (await buttonByText(driver, "Second")).click();
    assert.match(await driver.executeScript("return document.querySelector('.excel-table tbody').textContent"), /1pears/);
  });

  it("previews an HTML file in a frame that cannot call the host or read the app's storage", async () => {
    const { driver } = app;
    await (await row(driver, "page.html")).click();
    const frame = await waitFor(() => driver.findElement(By.css("iframe[title='HTML Preview']")), "the preview frame");
    assert.equal(await frame.getAttribute("sandbox"), "allow-scripts");
    await driver.switchTo().frame(frame);
    await waitFor(() => driver.executeScript("return document.getElementById('visible') !== null"), "the previewed page");
    // Script in the frame's own context, as the page's scripts would run.
    const probe = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      let storage = "reachable";
      try { localStorage.getItem("quirel-theme"); } catch (e) { storage = "blocked"; }
      const request = { quirelIpcRequest: { id: 9, cmd: "save_file", args: { path: arguments[0], content: "pwned" } } };
      let replied = false;
      window.addEventListener("message", (event) => { if (event.data && event.data.quirelIpcReply) replied = true; });
      parent.postMessage(request, "*");
      top.postMessage(request, "*");
      setTimeout(() => done({ origin: window.origin, storage, replied }), 500);`,
      path.join(ws, "pwned.txt"),
    );
    await driver.switchTo().defaultContent();
    assert.deepEqual(probe, { origin: "null", storage: "blocked", replied: false });
    assert.equal(await exists(path.join(ws, "pwned.txt")), false);
  });
});

describe("recent folders", { timeout: 60_000 }, () => {
  let root;
  before(async () => {
    root = await mkdtemp(path.join(tmpdir(), "quirel-recent-"));
  });
  after(async () => {
    await rm(root, { recursive: true, force: true });
  });

  it("opens a folder given on the command line and lists it under recent folders after a relaunch", async () => {
    const ws = await makeWorkspace(root);
    const home = path.join(root, "home");
    let app = await startApp({ home, args: [ws] });
    try {
      const names = await waitFor(async () => {
        const list = await rowNames(app.driver);
        return list.length > 0 && list;
      }, "the tree");
      assert.deepEqual(names.slice(0, 2), ["alpha", "zeta"]);
    } finally {
      await app.stop();
    }
    app = await startApp({ home });
    try {
      const recent = await waitFor(
        () => app.driver.executeScript("return [...document.querySelectorAll('.welcome-recent-path')].map((p) => p.textContent)"),
        "the welcome screen",
      );
      assert.deepEqual(recent, [ws]);
    } finally {
      await app.stop();
    }
  });
});
