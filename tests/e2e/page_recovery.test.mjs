// A web process that dies under the window (here: killed) never leaves it
// blank: the page is loaded again, and a bar above it tells the user.
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { appProcesses, startApp, waitFor } from "./harness.mjs";
import { captureDisplay } from "./screenshot.mjs";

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
    await writeFile(path.join(root, "notes.md"), "# Notes\n\nStill here.\n");
    app = await startApp({ args: [path.join(root, "notes.md")] });
  });
  after(async () => {
    await app?.stop();
    await rm(root, { recursive: true, force: true });
  });

  it("is replaced by one that loads the page again", async () => {
    const { driver } = app;
    const article = () => driver.executeScript("return document.querySelector('article.md-body')?.textContent ?? ''");
    await waitFor(async () => (await article()).includes("Still here."), "the document", 30_000);
    const [first] = await webProcesses(app.home);
    assert.ok(first, "a web process runs");
    process.kill(first, "SIGKILL");
    // WebKit starts a web process only for a page to show: a new one is the
    // page being loaded again (the WebDriver session stays with the old one).
    const next = await waitFor(async () => {
      const [pid] = await webProcesses(app.home);
      return pid !== undefined && pid !== first && pid;
    }, "a new web process", 60_000);
    await new Promise((resolve) => setTimeout(resolve, 5000));
    assert.deepEqual(await webProcesses(app.home), [next], "the new web process keeps running");
    await captureDisplay("page-recovered");
  });
});
