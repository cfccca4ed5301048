// What a hostile chat service or a stranger's office file may cost the
// window: an answer streamed to the host's limit in many small pieces, and
// Word and workbook files that inflate to 1 GiB. Throughout, the window
// answers a command within 2 s of its own time (what the load kept its
// threads waiting for a processor is not its own) and the app stays under a
// memory bound.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readFile, rm, truncate, writeFile } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, beforeEach, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import zlib from "node:zlib";
import { By, Key } from "selenium-webdriver";
import { appProcess, chatInput, dataDir, openAssistantPanel, startApp, waitFor } from "./harness.mjs";
import { appMemory, ownAnswerTime, slowdown } from "./memory.mjs";
import { screenshotDisplay } from "./screenshot.mjs";

const ARTIFACTS = path.join(path.dirname(fileURLToPath(import.meta.url)), ".artifacts");
const MIB = 1024 * 1024;
const ANSWER_LIMIT = 4 * MIB;
const LIMIT_ERROR = "⚠ The answer is too long (over 4 MiB)";
const RESPONSIVE_MS = 2000;
// Host, web and network processes together (PSS); an idle window takes
// about 300 MiB of it.
const MEMORY_BOUND_MIB = 800;
// What the host may read while the page judges an image by its first 256 KiB.
const READ_FOR_HEAD = MIB;

// One line of the answer: a few words with the markup the panel renders.
const LINE = "Some **bold** words, `inline code` and a link to notes.md:3 in a long answer.\n";

const sse = (chunk) => `data: ${JSON.stringify(chunk)}\n\n`;

// Streams one answer past the host's limit, a few dozen bytes an event.
function floodingService() {
  const server = createServer((request, response) => {
    request.resume();
    request.on("end", async () => {
      response.writeHead(200, { "Content-Type": "text/event-stream" });
      const event = sse({ choices: [{ delta: { content: LINE.slice(0, 40) } }] }) + sse({ choices: [{ delta: { content: LINE.slice(40) } }] });
      const batch = event.repeat(512);
      for (let sent = 0; sent < ANSWER_LIMIT + MIB && !response.destroyed; sent += 512 * LINE.length) {
        if (!response.write(batch)) await new Promise((resolve) => response.once("drain", resolve));
      }
      response.end("data: [DONE]\n\n");
    });
  });
  return server;
}

const u16 = (value) => Buffer.from(Uint16Array.of(value).buffer);
const u32 = (value) => Buffer.from(Uint32Array.of(value).buffer);

// A zip archive of deflated entries, each with the size its archive claims
// it inflates to.
function zipOf(entries) {
  const locals = [];
  const directory = [];
  let offset = 0;
  for (const entry of entries) {
    const name = Buffer.from(entry.name);
    const sizes = Buffer.concat([u32(entry.crc >>> 0), u32(entry.data.length), u32(entry.size), u16(name.length), u16(0)]);
    const local = Buffer.concat([u32(0x04034b50), u16(20), u16(0), u16(8), u32(0), sizes, name]);
    directory.push(Buffer.concat([u32(0x02014b50), u16(20), u16(20), u16(0), u16(8), u32(0), sizes, u16(0), u16(0), u16(0), u32(0), u32(offset), name]));
    locals.push(local, entry.data);
    offset += local.length + entry.data.length;
  }
  const central = Buffer.concat(directory);
  const end = Buffer.concat([u32(0x06054b50), u16(0), u16(0), u16(entries.length), u16(entries.length), u32(central.length), u32(offset), u16(0)]);
  return Buffer.concat([...locals, central, end]);
}

const deflated = (files) =>
  Object.entries(files).map(([name, text]) => ({ name, data: zlib.deflateRawSync(text), size: Buffer.byteLength(text), crc: zlib.crc32(text) }));

// A zip archive holding `small` entries and one entry `bomb` that inflates to
// `size` bytes of `fill`; `honest` says whether the archive admits that size
// (otherwise it claims 1 KiB).
async function zipBomb(small, bomb, { size, fill, honest }) {
  const deflater = zlib.createDeflateRaw({ level: 9 });
  const compressed = [];
  deflater.on("data", (piece) => compressed.push(piece));
  const finished = new Promise((resolve) => deflater.on("end", resolve));
  const piece = Buffer.alloc(MIB, fill);
  let crc = 0;
  for (let written = 0; written < size; written += MIB) {
    crc = zlib.crc32(piece, crc);
    if (!deflater.write(piece)) await new Promise((resolve) => deflater.once("drain", resolve));
  }
  deflater.end();
  await finished;
  return zipOf([...deflated(small), { name: bomb, data: Buffer.concat(compressed), size: honest ? size : 1024, crc }]);
}

const CONTENT_TYPES = `<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"></Types>`;

// A Word document whose text is 1 GiB of spaces, and says so.
const wordBomb = () =>
  zipBomb({ "[Content_Types].xml": CONTENT_TYPES }, "word/document.xml", { size: 1024 * MIB, fill: 0x20, honest: true });
// A workbook whose sheet inflates to 1 GiB while its archive claims 1 KiB.
const workbookBomb = () =>
  zipBomb({ "[Content_Types].xml": CONTENT_TYPES, "xl/workbook.xml": "<workbook/>" }, "xl/worksheets/sheet1.xml", {
    size: 1024 * MIB,
    fill: 0x20,
    honest: false,
  });

const XML = '<?xml version="1.0" encoding="UTF-8"?>';
const RELATIONSHIPS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// 0 → A, 25 → Z, 26 → AA.
const columnName = (index) => (index < 26 ? "" : columnName(Math.floor(index / 26) - 1)) + String.fromCharCode(65 + (index % 26));

// A workbook of one sheet of 1000 × 1000 numbered cells: about 3 MB that
// unpack to 33 MB, within the unpacked-size limit.
function millionCellWorkbook() {
  const columns = Array.from({ length: 1000 }, (_, c) => columnName(c));
  const rows = Array.from(
    { length: 1000 },
    (_, r) => `<row r="${r + 1}">${columns.map((column, c) => `<c r="${column}${r + 1}"><v>${r * 1000 + c + 1}</v></c>`).join("")}</row>`,
  );
  return zipOf(
    deflated({
      "[Content_Types].xml": `${XML}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>`,
      "_rels/.rels": `${XML}<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="${RELATIONSHIPS}/officeDocument" Target="xl/workbook.xml"/></Relationships>`,
      "xl/workbook.xml": `${XML}<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="${RELATIONSHIPS}"><sheets><sheet name="Cells" sheetId="1" r:id="rId1"/></sheets></workbook>`,
      "xl/_rels/workbook.xml.rels": `${XML}<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="${RELATIONSHIPS}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>`,
      "xl/worksheets/sheet1.xml": `${XML}<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><dimension ref="A1:${columns.at(-1)}1000"/><sheetData>${rows.join("")}</sheetData></worksheet>`,
    }),
  );
}

const u32be = (value) => Buffer.from(Uint32Array.of(value).buffer).swap32();

// The start of a PNG file stating its pixel size.
function pngHeader(width, height) {
  const ihdr = Buffer.concat([Buffer.from("IHDR"), u32be(width), u32be(height), Buffer.from([8, 6, 0, 0, 0])]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(zlib.crc32(ihdr) >>> 0);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), u32be(13), ihdr, crc]);
}

describe("hostile answers and office files", { timeout: 600_000 }, () => {
  let root;
  let home;
  let service;
  let app;
  const peak = { answerMs: 0, ownMs: 0, memoryMiB: 0 };
  // The window's own answer time allowed: RESPONSIVE_MS on an idle machine,
  // times the machine's slowdown taken once the app is up (and again in each
  // test).
  let responsiveMs = RESPONSIVE_MS;

  const script = (body, ...args) => app.driver.executeScript(body, ...args);
  // One measurement of the window's answer time and the app's memory.
  const measure = async () => {
    const { answerMs, ownMs } = await ownAnswerTime(app);
    const { pss } = await appMemory(home);
    peak.answerMs = Math.max(peak.answerMs, answerMs);
    peak.ownMs = Math.max(peak.ownMs, ownMs);
    peak.memoryMiB = Math.max(peak.memoryMiB, pss);
    assert.ok(
      ownMs < responsiveMs,
      `the window answered a command after ${answerMs} ms, ${ownMs} ms of it its own (at most ${responsiveMs})`,
    );
    assert.ok(pss < MEMORY_BOUND_MIB, `the app holds ${Math.round(pss)} MiB`);
  };
  // Measures every half second until `done` holds.
  const measureUntil = async (done, what, timeout) => {
    const deadline = Date.now() + timeout;
    for (;;) {
      await measure();
      if (await done()) return;
      assert.ok(Date.now() < deadline, `timed out waiting for ${what}`);
      await new Promise((resolve) => setTimeout(resolve, 500));
    }
  };
  // Bytes the host has read, from files and sockets alike.
  const hostReadBytes = async () =>
    Number(/^rchar: (\d+)$/m.exec(await readFile(`/proc/${await appProcess(home)}/io`, "latin1"))[1]);
  const toasts = () => script("return [...document.querySelectorAll('.toast-item')].map((t) => t.textContent)");
  const chooseTheme = async (label) => {
    await (await app.driver.findElement(By.css("button[aria-label=Settings]"))).click();
    for (const choice of await app.driver.findElements(By.css("[role=dialog] button[aria-pressed]"))) {
      if ((await choice.getText()) === label) await choice.click();
    }
    await (await app.driver.findElement(By.css("[role=dialog] button[aria-label=Close]"))).click();
  };

  before(async () => {
    root = await mkdtemp(path.join(tmpdir(), "quirel-hostile-answers-"));
    const ws = path.join(root, "ws");
    await mkdir(ws, { recursive: true });
    await writeFile(path.join(ws, "notes.md"), "# Notes\n");
    await writeFile(path.join(ws, "letter.docx"), await wordBomb());
    await writeFile(path.join(ws, "book.xlsx"), await workbookBomb());
    await writeFile(path.join(ws, "million.xlsx"), millionCellWorkbook());
    // A sparse file of 1 GiB behind a header of a modest size, and a small
    // file whose header states 400 megapixels.
    await writeFile(path.join(ws, "big.png"), pngHeader(1000, 1000));
    await truncate(path.join(ws, "big.png"), 1024 * MIB);
    await writeFile(path.join(ws, "wide.png"), pngHeader(20_000, 20_000));
    service = floodingService();
    await new Promise((resolve) => service.listen(0, "127.0.0.1", resolve));
    home = path.join(root, "home");
    const data = dataDir(home);
    await mkdir(data, { recursive: true });
    const url = `http://127.0.0.1:${service.address().port}/v1`;
    await writeFile(
      path.join(data, "ai-config.json"),
      JSON.stringify({ api_url: url, api_key: "sk-flood", model: "flood", temperature: 0.2, max_tokens: 1024, provider_keys: { [url]: "sk-flood" } }),
      { mode: 0o600 },
    );
    app = await startApp({ home, args: [ws] });
  });
  beforeEach(async () => {
    responsiveMs = RESPONSIVE_MS * (await slowdown(app));
  });
  after(async () => {
    await app?.stop();
    service?.close();
    if (root) await rm(root, { recursive: true, force: true });
    console.log(`peak answer time ${peak.answerMs} ms (${peak.ownMs} ms the window's own), peak memory ${Math.round(peak.memoryMiB)} MiB`);
  });

  it("streams an answer to the host's limit, answering commands throughout, and ends the turn with the limit's error", async () => {
    const { driver } = app;
    await openAssistantPanel(driver);
    const input = await chatInput(driver);
    await input.sendKeys("Tell me everything", Key.ENTER);

    const lastBubble = () => script("const all = document.querySelectorAll('.ai-bubble-assistant'); return all.length > 1 ? all[all.length - 1].textContent : ''");
    await measureUntil(async () => (await lastBubble()) === LIMIT_ERROR, "the limit's error", 300_000);
    // The answer's blocks far from the view wait as placeholders; its first
    // one shows once scrolled to.
    const blocks = await script("return document.querySelector('.ai-bubble-assistant .ai-text').children.length");
    assert.ok(blocks > ANSWER_LIMIT / 8000, `the answer has ${blocks} blocks`);
    await script("document.querySelector('.ai-bubble-assistant .ai-text').firstElementChild.scrollIntoView()");
    await waitFor(
      () => script("return document.querySelector('.ai-bubble-assistant .ai-text').firstElementChild.textContent.startsWith('Some bold words')"),
      "the answer's first block",
    );
    await measure();
    await waitFor(async () => (await driver.findElements(By.css(".ai-send-btn"))).length === 1, "the end of the turn");
    for (let i = 0; i < 4; i++) {
      await measure();
      await new Promise((resolve) => setTimeout(resolve, 500));
    }
    await script("document.querySelector('.ai-messages > div:last-child').scrollIntoView()");
    await waitFor(
      () => script("return document.querySelector('.ai-bubble-assistant .ai-text').lastElementChild.previousElementSibling.textContent !== ''"),
      "the answer's end to show again",
    );
    await screenshotDisplay(path.join(ARTIFACTS, "answer-past-the-limit.png"));
    await (await driver.findElement(By.css("button[aria-label='AI Assistant']"))).click();
  });

  it("refuses Word and workbook files that inflate to 1 GiB, whatever their archive claims", async () => {
    const { driver } = app;
    const message = "This document unpacks to more than 100 MB and was not opened";
    for (const theme of ["GitHub", "Dark", "Minimal"]) {
      await chooseTheme(theme);
      for (const name of ["letter.docx", "book.xlsx"]) {
        await (await waitFor(() => driver.findElement(By.css(`.sidebar-item[data-path="${name}"]`)), name)).click();
        await measureUntil(async () => (await toasts()).includes(message), `the refusal of ${name}`, 20_000);
        await screenshotDisplay(path.join(ARTIFACTS, `refused-${name.replace(".", "-")}-${theme.toLowerCase()}.png`));
        assert.equal(await script("return document.querySelector('.docx-preview, .excel-table') === null"), true);
        await waitFor(async () => !(await toasts()).includes(message), "the toast to go", 10_000);
      }
    }
    await measure();
  });

  it("refuses images too large to decode, reading no more than their heads, and shows a workbook of a million cells cut to its first rows", async () => {
    const { driver } = app;
    // An image is judged by its head: the host reads at most READ_FOR_HEAD of
    // it, however large the file and however slowly the page takes its bytes.
    const shown = [
      { name: "big.png", message: "This image file is over 100 MB and cannot be shown", judgedByHead: true },
      { name: "wide.png", message: "This image is too large to show: 20000 × 20000 pixels, at most 100 million", judgedByHead: true },
      { name: "million.xlsx", message: "This workbook has more than 200,000 cells: only the first 200 rows of this sheet are shown" },
    ];
    const seen = () => script(`return document.querySelector('.content-view .viewer-message, .excel-notice')?.textContent ?? ""`);
    for (const { name, message, judgedByHead } of shown) {
      const readBefore = await hostReadBytes();
      await (await waitFor(() => driver.findElement(By.css(`.sidebar-item[data-path="${name}"]`)), name)).click();
      // Refused on its size or header, an image is never asked about as a slow file.
      await measureUntil(async () => (await seen()) === message, `what ${name} shows`, 120_000);
      assert.equal(await script("return document.querySelector('img[alt=Preview]')"), null);
      for (const theme of ["GitHub", "Dark", "Minimal"]) {
        await chooseTheme(theme);
        await waitFor(async () => (await driver.findElements(By.css("[role=dialog]"))).length === 0, "the settings to close");
        await screenshotDisplay(path.join(ARTIFACTS, `shown-${name.replace(".", "-")}-${theme.toLowerCase()}.png`));
      }
      const read = (await hostReadBytes()) - readBefore;
      if (judgedByHead) assert.ok(read < READ_FOR_HEAD, `the host read ${(read / MIB).toFixed(1)} MiB while showing ${name}`);
    }
    const table = await script(`return {
      heads: [...document.querySelectorAll('.excel-table thead th:not([aria-hidden])')].slice(0, 3).map((th) => th.textContent),
      first: [...document.querySelectorAll('.excel-table tbody tr[data-row="0"] td')].slice(0, 3).map((td) => td.textContent),
      drawn: document.querySelectorAll('.excel-table tbody td').length,
    }`);
    assert.deepEqual(table.heads, ["#", "A", "B"]);
    assert.deepEqual(table.first, ["1", "1", "2"]);
    assert.ok(table.drawn < 10_000, `${table.drawn} cells are drawn`);
    await measure();
  });
});
