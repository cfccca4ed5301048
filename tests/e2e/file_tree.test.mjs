// The workspace tree in the real window: a folder of 500 files scrolled with
// the mouse wheel shows the rows of the scrolled place, and they open
// documents by click and by Enter.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { By, Key } from "selenium-webdriver";
import { startApp, waitFor } from "./harness.mjs";

const ROW_HEIGHT = 30;
const fileName = (i) => `f${String(i).padStart(3, "0")}.md`;

describe("file tree", { timeout: 120_000 }, () => {
  let root;
  let app;
  let driver;
  const script = (code, ...args) => driver.executeScript(code, ...args);
  const row = (rowPath) => driver.findElement(By.css(`.sidebar-item[data-path="${rowPath}"]`));
  const scrollTop = () => script("return document.querySelector('.file-tree-list > div').scrollTop");
  // The data-path of the row drawn at `y` pixels below the top of the list.
  const rowAt = (y) =>
    script(
      `const box = document.querySelector(".file-tree-list").getBoundingClientRect();
       const hit = document.elementFromPoint(box.left + 60, box.top + arguments[0]);
       return hit?.closest(".sidebar-item")?.dataset.path ?? null;`,
      y,
    );
  const openDocument = () => script("return document.querySelector('.sidebar-item[aria-current=page]')?.dataset.path ?? null");

  before(async () => {
    root = await mkdtemp(path.join(tmpdir(), "quirel-tree-"));
    const workspace = path.join(root, "workspace");
    await mkdir(path.join(workspace, "big"), { recursive: true });
    await Promise.all(
      Array.from({ length: 500 }, (_, i) => writeFile(path.join(workspace, "big", fileName(i)), `# Page ${i}\n`)),
    );
    await writeFile(path.join(workspace, "readme.md"), "# Readme\n");
    app = await startApp({ args: [workspace], home: path.join(root, "home") });
    driver = app.driver;
  });

  after(async () => {
    await app?.stop();
    await rm(root, { recursive: true, force: true });
  });

  it("shows the rows of the place the wheel scrolled to, and opens them by click and by Enter", async () => {
    await waitFor(() => script("return document.querySelector('.sidebar-item[data-path=big]') !== null"), "the tree");
    await (await row("big")).click();
    await waitFor(() => script(`return document.querySelector('.sidebar-item[data-path="big/f000.md"]') !== null`), "the folder's rows");

    await driver.actions().scroll(0, 0, 0, 4000, await row("big/f003.md")).perform();
    let settled = -1;
    await waitFor(async () => {
      const now = await scrollTop();
      const still = now > 0 && now === settled;
      settled = now;
      return still;
    }, "the wheel to scroll the tree");

    // Row 0 is the folder, row k its file k - 1.
    const listHeight = await script("return document.querySelector('.file-tree-list').getBoundingClientRect().height");
    assert.ok(listHeight > 10 * ROW_HEIGHT, `the list is ${listHeight} px tall`);
    const expectedAt = (y) => `big/${fileName(Math.floor((settled + y) / ROW_HEIGHT) - 1)}`;
    for (const y of [5, Math.floor(listHeight / 2), Math.floor(listHeight) - 5]) {
      assert.equal(await rowAt(y), expectedAt(y), `the row ${y} px below the top`);
    }

    const middle = expectedAt(Math.floor(listHeight / 2));
    await (await row(middle)).click();
    await waitFor(async () => (await openDocument()) === middle, "the clicked document to open");

    const below = expectedAt(Math.floor(listHeight / 2) + ROW_HEIGHT);
    await (await row(below)).sendKeys(Key.ENTER);
    await waitFor(async () => (await openDocument()) === below, "the document chosen with Enter to open");
    assert.equal(await scrollTop(), settled, "opening a document keeps the tree where it was scrolled");
  });
});
