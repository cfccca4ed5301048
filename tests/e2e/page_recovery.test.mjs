// A web process that dies under the window (here: killed) never leaves it
// blank: the page is loaded again with the document it showed, and a bar
// above it tells the user.
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { appProcesses, startApp, waitFor } from "./harness.mjs";
import { captureDisplay, displayPixels } from "./screenshot.mjs";

// The document's picture, in a colour nothing else on the screen has.
const SQUARE = [0x1f, 0x8a, 0x5c];
const SQUARE_SVG = `<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200"><rect width="200" height="200" fill="#1f8a5c"/></svg>`;

// Whether the display shows most of the document's picture: the WebDriver
// session stays with the page that died, so the screen is what tells.
const squareShown = async () => {
  const { width, height, rows } = await displayPixels();
  let count = 0;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = y * (1 + width * 3) + 1 + x * 3;
      if (SQUARE.every((value, c) => Math.abs(rows[at + c] - value) <= 4)) count++;
    }
  }
  return count > 0.8 * 200 * 200;
};

const webProcesses = async (home) => {
  const [, ...children] = await appProcesses(home);
  const named = await Promise.all(
    children.map(async (pid) => [pid, (await readFile(`/proc/${pid}/comm`, "utf8").catch(() => "")).trim()]),
  );
  return named.filter(([, name]) => name.startsWith("WebKitWebProces")).map(([pid]) => pid);
};

describe("a web process that dies", { timeout: 240_000 }, () => {
  let root;
  let app;
  before(async () => {
    root = await mkdtemp(path.join(tmpdir(), "quirel-recovery-"));
    await writeFile(path.join(root, "notes.md"), "# Notes\n\nStill here.\n\n![](square.svg)\n");
    await writeFile(path.join(root, "square.svg"), SQUARE_SVG);
    app = await startApp({ args: [path.join(root, "notes.md")] });
  });
  after(async () => {
    await app?.stop();
    await rm(root, { recursive: true, force: true });
  });

  it("is replaced by one that loads the page again, showing the same document", async () => {
    const { driver } = app;
    const article = () => driver.executeScript("return document.querySelector('article.md-body')?.textContent ?? ''");
    await waitFor(async () => (await article()).includes("Still here."), "the document", 30_000);
    await waitFor(squareShown, "the document's picture on the screen", 30_000);
    const [first] = await webProcesses(app.home);
    assert.ok(first, "a web process runs");
    process.kill(first, "SIGKILL");
    // WebKit starts a web process only for a page to show: a new one is the
    // page being loaded again (the WebDriver session stays with the old one).
    const next = await waitFor(async () => {
      const [pid] = await webProcesses(app.home);
      return pid !== undefined && pid !== first && pid;
    }, "a new web process", 60_000);
    await waitFor(squareShown, "the document shown again", 60_000);
    assert.deepEqual(await webProcesses(app.home), [next], "the new web process keeps running");
    await captureDisplay("page-recovered");
  });
});
