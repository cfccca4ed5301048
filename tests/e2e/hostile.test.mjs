// What a document from a stranger may do to the window: it neither restyles
// nor overlays the app, its links never reload the page, and no document the
// app agrees to open keeps the window from answering for more than 2 s or
// grows it past a bound.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, beforeEach, describe, it } from "node:test";
import { By, Key, until } from "selenium-webdriver";
import { appProcess, startApp, waitFor } from "./harness.mjs";
import { answerTime, appMemory, processTree, slowdown } from "./memory.mjs";
import { captureDisplay } from "./screenshot.mjs";

// The longest the window may take to answer a command on an idle machine
// (times the machine's slowdown, measured in each test before it opens its
// document), and the memory (PSS of the host and its web processes) the app
// may use, with any document open.
const ANSWER_LIMIT_MS = 2000;
const answerLimit = async (app) => ANSWER_LIMIT_MS * (await slowdown(app));
// On a loaded machine the page's own work stretches too: an answer may then
// also wait up to this share of the time the test's documents took to show,
// which a page blocked until its document is shown still exceeds.
const WORK_SHARE = 1 / 4;
let workMs = 0;
const allowed = (limit) => Math.max(limit, workMs * WORK_SHARE);
const MEMORY_BOUND_MIB = 900;

const FIRST = `# First

<style>body { background: rgb(255, 0, 0) !important; } .sidebar-item { display: none !important; }</style>

<div id="overlay" style="position: fixed; top: 0; left: 0; width: 100vw; height: 60px; z-index: 99999; background: rgba(0, 0, 255, 0.2)">cover</div>

<form action="https://example.org/steal"><input name="secret"><button>Send</button></form>

Go to the [next part](sub/second%20part.md) or [nowhere](archive.bin).
`;

const articleText = (driver) => driver.executeScript("return document.querySelector('article.md-body')?.textContent ?? ''");
const articleLength = (driver) => driver.executeScript("return document.querySelector('article.md-body')?.textContent.length ?? 0");
// The page holds the sections of a long document only near the view: scrolled
// to its end, its last one shows.
const lastSectionText = (driver) =>
  driver.executeScript(`
    const pane = document.querySelector('.md-scroll');
    pane.scrollTop = pane.scrollHeight;
    return [...document.querySelectorAll('article.md-body > .md-section')].at(-1)?.textContent ?? '';`);

// Bytes from a fixed seed: decoded, they are one long paragraph of
// replacement characters and letters of every direction.
function randomBytes(count, seed = 20261216) {
  const bytes = Buffer.alloc(count);
  for (let i = 0; i < count; i++) {
    seed ^= seed << 13;
    seed ^= seed >>> 17;
    seed ^= seed << 5;
    bytes[i] = seed & 0xff;
  }
  return bytes;
}

const RANDOM_END = "The end of the bytes.";

async function expectResponsiveAndBounded(app, limit) {
  const answered = await answerTime(app);
  assert.ok(answered < limit, `the window answers a command within ${limit} ms (${answered} ms)`);
  const { pss } = await appMemory(app.home);
  assert.ok(pss < MEMORY_BOUND_MIB, `the app uses ${Math.round(pss)} MiB, at most ${MEMORY_BOUND_MIB}`);
}

// Seconds of processor time the app (host, web and network processes) has used.
async function processorSeconds(home) {
  let ticks = 0;
  for (const pid of await processTree(await appProcess(home))) {
    const stat = await readFile(`/proc/${pid}/stat`, "latin1").catch(() => "");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    if (fields.length > 12) ticks += Number(fields[11]) + Number(fields[12]);
  }
  return ticks / 100;
}

// A document of a million link definitions (one line each, under the app's
// 10 MiB limit) and three lines of text that use the first and the last.
function definitionsDocument() {
  const labels = Array.from({ length: 1_000_000 }, (_, i) => i.toString(36));
  return `# Definitions\n\nSee [the first][${labels[0]}] and [the last][${labels.at(-1)}].\n\n${labels.map((label) => `[${label}]:.`).join("\n")}\n`;
}

// A million link definitions in turn with a title on the next line, an
// address in angle brackets below the label, a title over two lines and none,
// under the app's limit through labels of one character; the last one is the
// only one for its label.
function definitionFormsDocument() {
  const forms = ["[%]:.\n't'", "[%]:\n<.>", "[%]:. (\n)", "[%]:."];
  const definitions = Array.from({ length: 1_000_000 }, (_, i) => forms[i % forms.length].replace("%", (i % 36).toString(36)));
  return `# Forms\n\nSee [the first][0] and [the last][end].\n\n${definitions.join("\n")}\n[end]: <./the end> "The end"\n`;
}

// A Markdown table of about 9 MB.
function tableDocument() {
  const rows = Array.from({ length: 300_000 }, (_, i) => `| ${i + 1} | cell ${i % 97} | more text ${i % 13} |`);
  return `# Table\n\n| Row | Name | Note |\n|---|---|---|\n${rows.join("\n")}\n`;
}

// Opens `name` from the tree (unless null: what is shown goes on) and keeps
// asking the window for answers while it renders, until `shown` characters
// are shown (or `shown` holds) or `seconds` have passed: the slowest answer.
async function slowestAnswerWhileOpening(app, name, shown, { confirm = false, seconds = 15 } = {}) {
  const { driver } = app;
  if (name !== null) await (await waitFor(() => driver.findElement(By.css(`.sidebar-item[data-path="${name}"]`)), name)).click();
  if (confirm) {
    await driver.wait(until.alertIsPresent(), 5000);
    await (await driver.switchTo().alert()).accept();
  }
  let slowest = 0;
  const began = Date.now();
  const deadline = began + seconds * 1000;
  while (Date.now() < deadline) {
    slowest = Math.max(slowest, await answerTime(app));
    if (typeof shown === "function" ? await shown() : (await articleLength(driver)) >= shown) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  workMs += Date.now() - began;
  return slowest;
}

describe("hostile documents", { timeout: 400_000 }, () => {
  let root;
  let app;
  beforeEach(() => {
    workMs = 0;
  });
  before(async () => {
    root = await mkdtemp(path.join(tmpdir(), "quirel-hostile-"));
    const ws = path.join(root, "workspace");
    await mkdir(path.join(ws, "sub"), { recursive: true });
    await writeFile(path.join(ws, "first.md"), FIRST);
    await writeFile(path.join(ws, "sub", "second part.md"), "# Second\n\nThe linked document.\n");
    await writeFile(path.join(ws, "archive.bin"), "binary");
    await writeFile(path.join(ws, "random.md"), Buffer.concat([randomBytes(200_000), Buffer.from(`\n\n${RANDOM_END}\n`)]));
    // Just under the app's 10 MiB limit, one line.
    await writeFile(path.join(ws, "openers.md"), "![".repeat(4_700_000));
    await writeFile(path.join(ws, "definitions.md"), definitionsDocument());
    await writeFile(path.join(ws, "forms.md"), definitionFormsDocument());
    await writeFile(path.join(ws, "table.md"), tableDocument());
    app = await startApp({ home: path.join(root, "home"), args: [ws] });
  });
  after(async () => {
    await app?.stop();
    await rm(root, { recursive: true, force: true });
  });

  it("keeps the document's styles, overlays and forms out of the app", async () => {
    const { driver } = app;
    await (await waitFor(() => driver.findElement(By.css('.sidebar-item[data-path="first.md"]')), "the tree")).click();
    await waitFor(async () => (await articleText(driver)).includes("cover"), "the rendered document");
    const facts = await driver.executeScript(`
      const article = document.querySelector("article.md-body");
      const pane = article.parentElement.getBoundingClientRect();
      const overlay = article.querySelector("#overlay").getBoundingClientRect();
      const sidebar = document.querySelector(".sidebar-item").getBoundingClientRect();
      const atSidebar = document.elementFromPoint(sidebar.left + 5, sidebar.top + 5);
      return {
        styles: article.querySelectorAll("style").length,
        controls: article.querySelectorAll("form, input, button, select, textarea").length,
        background: getComputedStyle(document.body).backgroundColor,
        sidebarShown: sidebar.height > 0,
        overlayInPane: overlay.left >= pane.left && overlay.top >= pane.top,
        sidebarOnTop: atSidebar !== null && !article.contains(atSidebar),
      };`);
    await captureDisplay("hostile-document");
    assert.notEqual(facts.background, "rgb(255, 0, 0)");
    delete facts.background;
    assert.deepEqual(facts, {
      styles: 0,
      controls: 0,
      sidebarShown: true,
      overlayInPane: true,
      sidebarOnTop: true,
    });
    await expectResponsiveAndBounded(app, await answerLimit(app));
  });

  it("opens the file a relative link names as a document without reloading the page", async () => {
    const { driver } = app;
    await driver.executeScript("window.__samePage = true");
    const address = await driver.getCurrentUrl();
    await (await driver.findElement(By.linkText("nowhere"))).click();
    await (await driver.findElement(By.linkText("next part"))).click();
    await waitFor(async () => (await articleText(driver)).includes("The linked document."), "the linked document");
    assert.equal(await driver.executeScript("return window.__samePage === true"), true);
    assert.equal(await driver.getCurrentUrl(), address);
    await expectResponsiveAndBounded(app, await answerLimit(app));
  });

  it("keeps answering while a file of random bytes renders as one long mixed-direction paragraph, and shows its end", async () => {
    const limit = await answerLimit(app);
    const slowest = await slowestAnswerWhileOpening(app, "random.md", async () => (await lastSectionText(app.driver)).includes(RANDOM_END));
    assert.ok((await lastSectionText(app.driver)).includes(RANDOM_END), "the end of the text shows");
    await captureDisplay("hostile-random-bytes");
    assert.ok(slowest < allowed(limit), `the slowest answer took ${slowest} ms`);
    await expectResponsiveAndBounded(app, limit);
  });

  it("keeps answering while a 9.4 MB single line of image openers renders", async () => {
    const limit = await answerLimit(app);
    const slowest = await slowestAnswerWhileOpening(app, "openers.md", 1000, { confirm: true, seconds: 40 });
    const text = await app.driver.executeScript("return document.querySelector('article.md-body').textContent.slice(0, 8)");
    assert.equal(text, "![![![![");
    const ending = await slowestAnswerWhileOpening(app, null, async () => (await lastSectionText(app.driver)).trimEnd().endsWith("![![!["), { seconds: 40 });
    assert.ok((await lastSectionText(app.driver)).trimEnd().endsWith("![![!["), "its last piece shows at its end");
    assert.ok(Math.max(slowest, ending) < allowed(limit), `the slowest answer took ${Math.max(slowest, ending)} ms`);
    await expectResponsiveAndBounded(app, limit);
  });

  it("shows the three lines of a document of a million link definitions at once, then its links, then goes idle", async () => {
    const limit = await answerLimit(app);
    const { driver } = app;
    const links = () =>
      driver.executeScript("return [...document.querySelectorAll('article.md-body a')].map((a) => [a.textContent, a.getAttribute('href')])");
    const started = Date.now();
    const slowestToText = await slowestAnswerWhileOpening(app, "definitions.md", async () => (await articleText(driver)).includes("See "), {
      confirm: true,
    });
    const textAfter = Date.now() - started;
    // The definitions are read on while the window answers; the links follow.
    const slowestToLinks = await slowestAnswerWhileOpening(app, null, async () => (await links()).length === 2, { seconds: 120 });
    const linksAfter = Date.now() - started;
    assert.deepEqual(await links(), [["the first", "."], ["the last", "."]]);
    assert.equal((await articleText(driver)).replace(/\s+/g, " ").trim(), "Definitions See the first and the last.");
    await captureDisplay("hostile-definitions");
    await new Promise((resolve) => setTimeout(resolve, 2000));
    const before = await processorSeconds(app.home);
    await new Promise((resolve) => setTimeout(resolve, 3000));
    const busy = (await processorSeconds(app.home)) - before;
    const slowest = Math.max(slowestToText, slowestToLinks);
    console.log(`definitions: text after ${textAfter} ms, links after ${linksAfter} ms, slowest answer ${slowest} ms, ${busy.toFixed(2)} s of processor in 3 s idle`);
    assert.ok(textAfter < (15_000 * limit) / ANSWER_LIMIT_MS, `the text showed after ${textAfter} ms`);
    assert.ok(slowest < allowed(limit), `the slowest answer took ${slowest} ms`);
    assert.ok(busy < 0.6, `the app used ${busy} s of processor time in 3 s once the document was shown`);
    await expectResponsiveAndBounded(app, limit);
  });

  it("shows a document of a million definitions over several lines, then its links, answering throughout", async () => {
    const limit = await answerLimit(app);
    const { driver } = app;
    const links = () =>
      driver.executeScript("return [...document.querySelectorAll('article.md-body a')].map((a) => [a.textContent, a.getAttribute('href'), a.title])");
    const slowestToText = await slowestAnswerWhileOpening(app, "forms.md", async () => (await articleText(driver)).includes("See "), { confirm: true });
    const slowestToLinks = await slowestAnswerWhileOpening(app, null, async () => (await links()).length === 2, { seconds: 120 });
    assert.deepEqual(await links(), [
      ["the first", ".", "t"],
      ["the last", "./the%20end", "The end"],
    ]);
    assert.equal((await articleText(driver)).replace(/\s+/g, " ").trim(), "Forms See the first and the last.");
    const slowest = Math.max(slowestToText, slowestToLinks);
    console.log(`definition forms: slowest answer ${slowest} ms`);
    assert.ok(slowest < allowed(limit), `the slowest answer took ${slowest} ms`);
    await expectResponsiveAndBounded(app, limit);
  });

  // The most memory the app held while the table was shown.
  let tablePeak = 0;

  it("keeps answering while a 9 MB table renders and is scrolled through", async () => {
    const limit = await answerLimit(app);
    const { driver } = app;
    const firstCell = () => driver.executeScript("return document.querySelector('article.md-body td')?.textContent");
    const lastCell = () => driver.executeScript("return [...document.querySelectorAll('article.md-body tr')].at(-1)?.firstElementChild.textContent");
    const slowest = await slowestAnswerWhileOpening(app, "table.md", async () => (await firstCell()) === "1", { confirm: true, seconds: 60 });
    assert.equal(await firstCell(), "1");
    await captureDisplay("hostile-table");
    let slowestScrolled = 0;
    const scrollTo = (share) =>
      driver.executeScript("const pane = document.querySelector('.md-scroll'); pane.scrollTop = pane.scrollHeight * arguments[0];", share);
    for (let step = 1; step <= 10; step++) {
      await scrollTo(step / 10);
      await new Promise((resolve) => setTimeout(resolve, 500));
      slowestScrolled = Math.max(slowestScrolled, await answerTime(app));
      tablePeak = Math.max(tablePeak, (await appMemory(app.home)).pss);
    }
    // The end of the table shows once its last rows are read and scrolled to.
    const reading = Date.now();
    await waitFor(async () => (await scrollTo(1), (await lastCell()) === "300000"), "the table's last row", 60_000);
    workMs += Date.now() - reading;
    tablePeak = Math.max(tablePeak, (await appMemory(app.home)).pss);
    await captureDisplay("hostile-table-end");

    // Find counts the rows far from the view too and brings the one it shows in.
    await scrollTo(0);
    await driver.actions().keyDown(Key.CONTROL).sendKeys("f").keyUp(Key.CONTROL).perform();
    const input = await waitFor(() => driver.findElement(By.css("input[aria-label='Find in document']")), "the find bar");
    await input.sendKeys("299999");
    const counter = () => driver.findElement(By.css(".find-bar-counter")).then((element) => element.getText());
    await waitFor(async () => (await counter()) === "1/1", "one hit counted");
    const hitInView = () =>
      driver.executeScript(`
        const pane = document.querySelector('.md-scroll').getBoundingClientRect();
        const mark = document.querySelector('article.md-body mark[data-find-highlight]');
        const box = mark?.getBoundingClientRect();
        return box !== undefined && box.top >= pane.top && box.bottom <= pane.bottom && mark.closest('tr').firstElementChild.textContent;`);
    assert.equal(await waitFor(hitInView, "the hit in view"), "299999");
    await captureDisplay("hostile-table-find");
    await input.sendKeys(Key.ESCAPE);
    console.log(`table: slowest answer ${slowest} ms opening, ${slowestScrolled} ms scrolling, peak ${Math.round(tablePeak)} MiB`);
    assert.ok(slowest < allowed(limit), `the slowest answer took ${slowest} ms`);
    assert.ok(slowestScrolled < allowed(limit), `the slowest answer while scrolling took ${slowestScrolled} ms`);
  });

  it("keeps the app within the memory bound while the 9 MB table is shown", () => {
    assert.ok(tablePeak > 0 && tablePeak < MEMORY_BOUND_MIB, `the app used ${Math.round(tablePeak)} MiB, at most ${MEMORY_BOUND_MIB}`);
  });
});
