// Long READMEs in the real window: a contributors table of one HTML block
// longer than a section, long nested outlines, long loose and ordered lists,
// comments and link definitions (in a quote and a list item) that straddle
// where sections end. Rendered in sections, every one of them shows as the
// whole document renders it: the same elements, nothing hidden shown.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { startApp, waitFor } from "./harness.mjs";
import { captureDisplay, encodePng } from "./screenshot.mjs";

const AVATARS = 183;

// One part of a README; `tag` tells the parts apart; an outline of
// `outlineItems` and lists of `size` items.
function readmePart(tag, outlineItems, size) {
  const cells = Array.from(
    { length: AVATARS },
    (_, i) =>
      `<td align="center" valign="top" width="14.28%"><a href="https://example.org/${tag}/u${i}"><img src="avatar.png" width="64px;" alt="User ${tag}${i}"/><br /><sub><b>User ${tag}${i}</b></sub></a></td>`,
  );
  const rows = [];
  for (let i = 0; i < cells.length; i += 7) rows.push(`    <tr>\n      ${cells.slice(i, i + 7).join("\n      ")}\n    </tr>`);
  const outline = Array.from(
    { length: outlineItems },
    (_, i) => `- Section ${tag}${i}\n  - Subsection ${tag}${i}.1\n    - Subsection ${tag}${i}.1.1 with a few words of text in it\n    - Subsection ${tag}${i}.1.2\n  - Subsection ${tag}${i}.2`,
  ).join("\n");
  const loose = Array.from({ length: size }, (_, i) => `- Loose item ${tag}${i} with a sentence that runs on for a while\n\n  continued in a second paragraph of item ${tag}${i}.`).join("\n\n");
  const ordered = Array.from({ length: size }, (_, i) => `${i + 1}. Step ${tag}${i}: do this, then that, and check what it printed before going on to the next step.`).join("\n");
  const padding = Array.from({ length: size / 4 }, (_, i) => `Paragraph ${tag}${i} of plain prose that fills the page between the lists, see [the manual] and [the guide].`).join("\n\n");
  return [
    `## Contributors ${tag}`,
    `<!-- ALL-CONTRIBUTORS-LIST:START -->\n<table>\n  <tbody>\n${rows.join("\n")}\n  </tbody>\n</table>\n<!-- ALL-CONTRIBUTORS-LIST:END -->`,
    `## Outline ${tag}`,
    outline,
    "<!--\nDRAFT paragraph that must stay hidden.\n\nAnother hidden DRAFT line.\n-->",
    `## Loose list ${tag}`,
    loose,
    `> A quote that defines a link.\n>\n> [the manual]: https://example.org/manual`,
    padding,
    `## Steps ${tag}`,
    ordered,
    `- an item that defines another link\n\n  [the guide]: https://example.org/guide`,
    "<style>\n.hidden { color: red }\n\n</style>",
    padding,
  ].join("\n\n");
}

function readme(parts, outlineItems, size) {
  const body = Array.from({ length: parts }, (_, i) => readmePart(String.fromCharCode(97 + i), outlineItems, size));
  return `# Project\n\nSee [the manual] and [the guide].\n\n${body.join("\n\n")}\n`;
}

// What the article shows, counted once no section is left unrendered.
const COUNTS = `
  const article = document.querySelector("article.md-body");
  const sections = [...article.querySelectorAll(".md-section")];
  return {
    waiting: sections.filter((section) => section.childElementCount === 0).length,
    ended: [...article.querySelectorAll("p")].at(-1)?.textContent.startsWith(arguments[0]),
    sections: sections.length,
    avatars: article.querySelectorAll("td > a > img").length,
    contributorLinks: article.querySelectorAll('td > a[href^="https://example.org/"]').length,
    tables: article.querySelectorAll("table").length,
    outlineItems: article.querySelectorAll("li li").length,
    lists: article.querySelectorAll("ul, ol").length,
    looseParagraphs: article.querySelectorAll("li > p").length,
    orderedItems: article.querySelectorAll("ol > li").length,
    codeBlocks: article.querySelectorAll("pre").length,
    manualLinks: article.querySelectorAll('a[href="https://example.org/manual"]').length,
    guideLinks: article.querySelectorAll('a[href="https://example.org/guide"]').length,
    rawHtml: article.textContent.includes("<td"),
    literalLinks: /\\[the (manual|guide)\\]/.test(article.textContent),
    hidden: /DRAFT|color: red/.test(article.textContent),
  };`;

// Scrolls down the preview a view at a time until every section, up to the
// one that starts with `last`, has been rendered.
async function renderedThroughout(driver, last) {
  return waitFor(
    async () => {
      const counts = await driver.executeScript(COUNTS, last);
      if (counts.waiting === 0 && counts.ended) return counts;
      await driver.executeScript("const pane = document.querySelector('.md-scroll'); pane.scrollTop += pane.clientHeight;");
      return null;
    },
    "every section rendered",
    120_000,
  );
}

// The elements the whole document renders to, by how it was built.
function wholeCounts(parts, outlineItems, size) {
  const uses = 1 + parts * 2 * (size / 4);
  return {
    avatars: parts * AVATARS,
    contributorLinks: parts * AVATARS,
    tables: parts,
    outlineItems: parts * outlineItems * 4,
    // Per part: the outline's three levels, the loose list, the steps, the defining item.
    lists: parts * (1 + 2 * outlineItems + 3),
    looseParagraphs: parts * size * 2 + parts,
    orderedItems: parts * size,
    codeBlocks: 0,
    manualLinks: uses,
    guideLinks: uses,
    rawHtml: false,
    literalLinks: false,
    hidden: false,
  };
}

describe("long READMEs in sections", { timeout: 400_000 }, () => {
  let root;
  let app;
  const documents = [
    ["readme-80k.md", 1, 220, 60],
    ["readme-300k.md", 2, 200, 340],
  ];
  before(async () => {
    root = await mkdtemp(path.join(tmpdir(), "quirel-readme-"));
    const folder = path.join(root, "ws");
    await mkdir(folder);
    for (const [name, ...shape] of documents) await writeFile(path.join(folder, name), readme(...shape));
    // Every contributor's picture: a 64 px square of one colour, each row led by its filter byte.
    const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: 64 }, () => [0x4a, 0x7f, 0xc1]).flat())]);
    await writeFile(path.join(folder, "avatar.png"), encodePng(64, 64, Buffer.concat(Array(64).fill(row))));
    app = await startApp({ args: [folder], home: path.join(root, "home") });
    await waitFor(() => app.driver.findElements(By.css(".sidebar-item")).then((rows) => rows.length === documents.length + 1), "the tree");
  });
  after(async () => {
    await app?.stop();
    await rm(root, { recursive: true, force: true });
  });

  for (const [name, ...shape] of documents) {
    it(`renders ${name} in sections with the elements of the whole`, async () => {
      const { driver } = app;
      const length = readme(...shape).length;
      assert.ok(length > (shape[0] === 1 ? 75_000 : 280_000), `${name} is ${length} characters`);
      await (await driver.findElement(By.css(`.sidebar-item[data-path="${name}"]`))).click();
      await waitFor(async () => (await driver.executeScript("return document.querySelector('article.md-body h1')?.textContent")) === "Project", name);
      const [parts, , size] = shape;
      const counts = await renderedThroughout(driver, `Paragraph ${String.fromCharCode(96 + parts)}${size / 4 - 1} `);
      assert.ok(counts.sections > 1, `${counts.sections} sections`);
      const { waiting, ended, sections, ...shown } = counts;
      assert.deepEqual(shown, wholeCounts(...shape));

      for (const [heading, shot] of [[`Contributors a`, "contributors"], [`Outline a`, "outline"]]) {
        await driver.executeScript(
          "[...document.querySelectorAll('article.md-body h2')].find((h) => h.textContent === arguments[0]).scrollIntoView({ block: 'start' });",
          heading,
        );
        await new Promise((resolve) => setTimeout(resolve, 300));
        await captureDisplay(`readme-${shot}-${name.replace(".md", "")}`);
      }
    });
  }
});
