// Large plain text in the real window: a 7 MiB file opened from the tree is
// shown at once while the window keeps answering, find reaches a hit near its
// end, End shows its last line; the text and code views in the three themes.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { By, Key, until } from "selenium-webdriver";
import { pressChord, startApp, waitFor } from "./harness.mjs";
import { FIRST_LINE, LAST_LINE, largePlainText, NEAR_END_WORD, TEXT_IN_VIEW } from "./largeText.mjs";
import { answerTime, slowdown } from "./memory.mjs";
import { captureDisplay } from "./screenshot.mjs";

// The old view took over ten seconds on an idle machine; this leaves room for
// a loaded one.
const SHOWN_WITHIN_MS = 6000;

const CODE = Array.from(
  { length: 4000 },
  (_, i) => `export function step${i}(value: number): number {\n  // step ${i} of the walk\n  return value * ${i} + 1;\n}\n`,
).join("\n");

const row = (driver, name) => driver.findElement(By.css(`.sidebar-item[data-path="${name}"]`));
const settled = (driver) =>
  waitFor(() => driver.executeScript("return document.querySelector('.loading-overlay') === null"), "the open to finish");
const inView = (driver, text) => driver.executeScript(`${TEXT_IN_VIEW} return textInView(arguments[0]);`, text);

describe("large plain text", { timeout: 300_000 }, () => {
  let root;
  let app;
  before(async () => {
    root = await mkdtemp(path.join(tmpdir(), "quirel-large-text-"));
    const folder = path.join(root, "ws");
    await mkdir(folder);
    await writeFile(path.join(folder, "large.txt"), largePlainText());
    await writeFile(path.join(folder, "walk.ts"), CODE);
    app = await startApp({ args: [folder], home: path.join(root, "home") });
    await waitFor(() => app.driver.findElements(By.css(".sidebar-item")).then((rows) => rows.length === 2), "the tree");
  });
  after(async () => {
    await app?.stop();
    await rm(root, { recursive: true, force: true });
  });

  it("shows a 7 MiB text file soon after the click and keeps answering meanwhile", async () => {
    const { driver } = app;
    // Bounds for an idle machine, stretched by this one's slowdown now.
    const factor = await slowdown(app);
    await (await row(driver, "large.txt")).click();
    await driver.wait(until.alertIsPresent(), 5000);
    await (await driver.switchTo().alert()).accept();
    const accepted = Date.now();
    const whileOpening = await answerTime(app);
    assert.ok(whileOpening < 2000 * factor, `a command is answered within 2 s while the file opens (${whileOpening} ms, slowdown ${factor})`);
    await waitFor(() => inView(driver, FIRST_LINE), "the first line", 30_000 * factor);
    const shown = Date.now() - accepted;
    assert.ok(shown < SHOWN_WITHIN_MS * factor, `shown after ${shown} ms (slowdown ${factor})`);
    // The rest of the file is still read in then: never a wait as long as
    // the whole opening took.
    const onceShown = await answerTime(app);
    assert.ok(onceShown < Math.max(2000 * factor, shown), `a command is answered within 2 s once shown (${onceShown} ms, slowdown ${factor})`);
    // Only what is near the view is in the page.
    const drawn = await driver.executeScript("return document.querySelectorAll('pre.plain-text .text-row').length");
    assert.ok(drawn > 10 && drawn < 1000, `${drawn} rows drawn`);
    await captureDisplay("large-text-top");
  });

  it("finds the one hit near the end, marks it and brings it into view", async () => {
    const { driver } = app;
    await pressChord(driver, Key.CONTROL, "f");
    const input = await driver.wait(until.elementLocated(By.css("input[aria-label='Find in document']")), 5000);
    await input.sendKeys(NEAR_END_WORD);
    const counter = await driver.findElement(By.css(".find-bar-counter"));
    assert.equal(await counter.getText(), "1/1");
    await waitFor(() => inView(driver, NEAR_END_WORD), "the hit in view");
    const mark = await driver.executeScript(
      "const m = document.querySelector('pre.plain-text mark[data-find-highlight]'); return m && [m.textContent, m.style.background];",
    );
    assert.deepEqual(mark, [NEAR_END_WORD, "rgb(249, 115, 22)"]);
    await input.sendKeys("xyz-nowhere");
    assert.equal(await counter.getText(), "No matches");
    assert.equal(await driver.executeScript("return document.querySelectorAll('mark[data-find-highlight]').length"), 0);
    await input.sendKeys(Key.ESCAPE);
    await waitFor(async () => (await driver.findElements(By.css(".find-bar"))).length === 0, "the find bar to close");
  });

  it("shows the last line after End, and the first again after Home", async () => {
    const { driver } = app;
    await driver.actions().move({ origin: await driver.findElement(By.css(".view-scroll[data-find-root]")) }).click().perform();
    await driver.actions().sendKeys(Key.END).perform();
    await waitFor(() => inView(driver, LAST_LINE), "the last line after End");
    await captureDisplay("large-text-end");
    await driver.actions().sendKeys(Key.HOME).perform();
    await waitFor(() => inView(driver, FIRST_LINE), "the first line after Home");
  });

  it("copies the rows a drag selects, line by line", async () => {
    const { driver } = app;
    const rows = await driver.findElements(By.css("pre.plain-text .text-row"));
    const edge = Math.floor((await rows[0].getRect()).width / 2) - 2;
    await driver.actions().move({ origin: rows[0], x: -edge }).press().move({ origin: rows[3], x: edge }).release().perform();
    const [selected, expected] = await driver.executeScript(
      "const rows = [...document.querySelectorAll('pre.plain-text .text-row')].slice(0, 4).map((r) => r.textContent);" +
        "return [getSelection().toString(), rows.join('')];",
    );
    assert.equal(selected.trimEnd(), expected.trimEnd());
  });

  it("draws code with line numbers, highlighted, in all three themes", async () => {
    const { driver } = app;
    await (await row(driver, "walk.ts")).click();
    const keyword = () =>
      driver.executeScript("return document.querySelector('code.hljs.language-typescript .code-line .hljs-keyword')?.textContent");
    await waitFor(async () => (await keyword()) === "export", "the highlighted code");
    const numbers = await driver.executeScript(
      "return [...document.querySelectorAll('.code-row .code-gutter')].slice(0, 3).map((g) => g.textContent)",
    );
    assert.deepEqual(numbers, ["1", "2", "3"]);
    const lines = CODE.split("\n").length;
    await driver.actions().move({ origin: await driver.findElement(By.css(".view-scroll[data-find-root]")) }).click().perform();
    await driver.actions().sendKeys(Key.END).perform();
    await waitFor(() => inView(driver, "step 3999 of the walk"), "the last function after End");
    const last = await driver.executeScript("return [...document.querySelectorAll('.code-row .code-gutter')].at(-1).textContent");
    assert.equal(last, String(lines));

    for (const [label, theme] of [["Minimal", "minimal"], ["Dark", "dark"], ["GitHub", "github"]]) {
      await (await driver.findElement(By.css("button[aria-label=Settings]"))).click();
      await (await driver.findElement(By.xpath(`//button[normalize-space()="${label}"]`))).click();
      await (await driver.findElement(By.css("[role=dialog] button[aria-label=Close]"))).click();
      await waitFor(() => driver.executeScript("return localStorage.getItem('quirel-theme')").then((t) => t === theme), theme);
      await (await row(driver, "walk.ts")).click();
      await waitFor(async () => (await keyword()) === "export", `the code in ${theme}`);
      await settled(driver);
      await captureDisplay(`large-text-code-${theme}`);
      await (await row(driver, "large.txt")).click();
      await driver.wait(until.alertIsPresent(), 5000);
      await (await driver.switchTo().alert()).accept();
      await waitFor(() => inView(driver, FIRST_LINE), `the text in ${theme}`);
      await settled(driver);
      await captureDisplay(`large-text-plain-${theme}`);
    }
  });
});
