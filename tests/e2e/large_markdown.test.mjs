// Large Markdown in the real window: a 600 KB document opened from the tree
// paints its first section at once and the rest follows, whole; a document
// whose definitions sit at its end has its first links resolved; opening
// another document while the first is still rendering leaves nothing of the
// first; each open is recorded in the timeline; the three themes.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { By, Key } from "selenium-webdriver";
import { startApp, waitFor } from "./harness.mjs";
import { captureDisplay } from "./screenshot.mjs";

const SECTIONS = 2000;

// Headings, paragraphs, lists, code and tables; `[ref]` links to a definition
// at the end when `withDefinitions`.
function largeMarkdown(tag, withDefinitions) {
  const link = withDefinitions ? "[the reference][ref]" : "[a link](https://example.org/)";
  const section = (i) => `## Part ${tag}${i}

A paragraph with **bold**, *emphasis*, \`inline code\` and ${link}. ${"Lorem ipsum dolor sit amet. ".repeat(4)}

- first item ${i}
- second item

\`\`\`js
function f${i}(x) {
  return x * ${i};
}
\`\`\`

| a | b |
|---|---|
| ${i} | two |

`;
  let text = `# Large ${tag}\n\n`;
  for (let i = 0; i < SECTIONS; i++) text += section(i);
  return withDefinitions ? `${text}[ref]: https://example.org/ref-${tag}\n` : text;
}

const row = (driver, name) => driver.findElement(By.css(`.sidebar-item[data-path="${name}"]`));
const dots = (driver) => driver.executeScript("return document.querySelectorAll('.timeline-dot').length");
// What the rendered article holds: its first heading, its headings and links, and how many sections.
const ARTICLE = `
  const article = document.querySelector("article.md-body");
  if (!article) return null;
  return {
    first: article.firstElementChild?.textContent ?? "",
    headings: article.querySelectorAll("h2").length,
    headParts: article.querySelectorAll(":scope > h2").length,
    last: [...article.querySelectorAll("h2")].at(-1)?.textContent ?? "",
    sections: article.querySelectorAll(".md-section").length,
    links: [...new Set([...article.querySelectorAll("p a")].map((a) => a.getAttribute("href")))],
    raw: article.textContent.includes("][ref]"),
    keyword: article.querySelector("pre.hljs .hljs-keyword")?.textContent ?? "",
  };`;
const article = (driver) => driver.executeScript(ARTICLE);

// Parts far from the view are not kept in the page: the last one shows once
// the preview is scrolled to its end.
const lastPartShown = (driver, tag) =>
  waitFor(async () => {
    await driver.executeScript("const pane = document.querySelector('.md-scroll'); pane.scrollTop = pane.scrollHeight;");
    const shown = await article(driver);
    return shown?.last === `Part ${tag}${SECTIONS - 1}` && shown;
  }, `the last part of ${tag}`, 120_000);

// What find in the document counts for the parts' headings, in the page or not.
async function partsFound(driver, tag) {
  await driver.actions().keyDown(Key.CONTROL).sendKeys("f").keyUp(Key.CONTROL).perform();
  const input = await waitFor(() => driver.findElement(By.css("input[aria-label='Find in document']")), "the find bar");
  await input.sendKeys(`Part ${tag}`);
  const counter = () => driver.findElement(By.css(".find-bar-counter")).then((element) => element.getText());
  const counted = await waitFor(async () => {
    const text = await counter();
    return /^\d+\/\d+$/.test(text) && text;
  }, "the hits counted");
  await input.sendKeys(Key.ESCAPE);
  return counted;
}

describe("large Markdown", { timeout: 300_000 }, () => {
  let root;
  let app;
  before(async () => {
    root = await mkdtemp(path.join(tmpdir(), "quirel-large-md-"));
    const folder = path.join(root, "ws");
    await mkdir(folder);
    await writeFile(path.join(folder, "plain.md"), largeMarkdown("p", false));
    await writeFile(path.join(folder, "refs.md"), largeMarkdown("r", true));
    app = await startApp({ args: [folder], home: path.join(root, "home") });
    await waitFor(() => app.driver.findElements(By.css(".sidebar-item")).then((rows) => rows.length === 2), "the tree");
  });
  after(async () => {
    await app?.stop();
    await rm(root, { recursive: true, force: true });
  });

  it("paints the first section at once, then renders every part and records the open in the timeline", async () => {
    const { driver } = app;
    await (await row(driver, "plain.md")).click();
    const first = await waitFor(async () => {
      const shown = await article(driver);
      return shown?.first === "Large p" && shown;
    }, "the first section");
    assert.ok(first.headParts > 0 && first.headParts < 50, `the first section holds only the start (${first.headParts} parts)`);
    assert.equal(first.keyword, "function");
    const whole = await lastPartShown(driver, "p");
    assert.ok(whole.sections > 1, `${whole.sections} sections`);
    assert.ok(whole.headings < SECTIONS, `parts far from the view are not kept in the page (${whole.headings} of them are)`);
    assert.deepEqual(whole.links, ["https://example.org/"]);
    assert.equal(await partsFound(driver, "p"), `1/${SECTIONS}`);
    await waitFor(async () => (await dots(driver)) === 2, "the current dot and the snapshot of the open");
  });

  it("resolves the first section's links to definitions at the end, and leaves nothing of a document left while rendering", async () => {
    const { driver } = app;
    await (await row(driver, "plain.md")).click();
    await waitFor(async () => (await article(driver))?.first === "Large p", "the first document");
    await (await row(driver, "refs.md")).click();
    const first = await waitFor(async () => {
      const shown = await article(driver);
      return shown?.first === "Large r" && shown.links.length > 0 && shown;
    }, "the second document with its first links resolved");
    assert.deepEqual(first.links, ["https://example.org/ref-r"]);
    assert.equal(first.raw, false);
    const whole = await lastPartShown(driver, "r");
    assert.deepEqual(whole.links, ["https://example.org/ref-r"]);
    assert.equal(whole.raw, false);
    await waitFor(async () => (await dots(driver)) === 2, "the snapshot of the second document");

    for (const [label, theme] of [["GitHub", "github"], ["Minimal", "minimal"], ["Dark", "dark"]]) {
      await (await driver.findElement(By.css("button[aria-label=Settings]"))).click();
      await (await driver.findElement(By.xpath(`//button[normalize-space()="${label}"]`))).click();
      await (await driver.findElement(By.css("[role=dialog] button[aria-label=Close]"))).click();
      await waitFor(
        async () => (await driver.executeScript("return document.querySelector('article.md-body').className")).includes(`theme-${theme}`),
        label,
      );
      await captureDisplay(`large-markdown-${theme}`);
    }
  });
});
