// The Python runtime set-up seen from the window: opening a folder starts it,
// and the chat panel shows its progress, against a runtime archive built here
// and served from 127.0.0.1.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync } from "node:fs";
import { chmod, mkdir, mkdtemp, readFile, rm, symlink, writeFile } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { dataDir, openAssistantPanel, outsideRequests, startApp, waitFor } from "./harness.mjs";

const ARCHIVE = "cpython-3.12.8+20241219-" + (process.arch === "arm64" ? "aarch64" : "x86_64") + "-unknown-linux-gnu-install_only.tar.gz";

// python/bin/python3 hands everything to Debian's python3 but the package
// installer, which it answers itself.
async function buildRuntimeArchive(root) {
  const bin = path.join(root, "runtime/python/bin");
  await mkdir(bin, { recursive: true });
  await writeFile(
    path.join(bin, "python3.12"),
    '#!/bin/sh\nif [ "$1" = "-m" ] && [ "$2" = "pip" ]; then echo "$@" > "$(dirname "$0")/../pip-arguments"; exit 0; fi\nexec /usr/bin/python3 "$@"\n',
  );
  await chmod(path.join(bin, "python3.12"), 0o755);
  await symlink("python3.12", path.join(bin, "python3"));
  const archive = path.join(root, ARCHIVE);
  execFileSync("tar", ["-czf", archive, "-C", path.join(root, "runtime"), "python"]);
  return readFile(archive);
}

// Serves the archive in small pieces with pauses, so the set-up stays on
// screen long enough to be seen.
function archiveServer(bytes) {
  const seen = [];
  const server = createServer((request, response) => {
    seen.push(request.url);
    if (request.url !== `/20241219/${ARCHIVE}`) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": "application/gzip", "Content-Length": bytes.length });
    const piece = Math.ceil(bytes.length / 30);
    let at = 0;
    const next = () => {
      if (at >= bytes.length) return response.end();
      response.write(bytes.subarray(at, at + piece));
      at += piece;
      setTimeout(next, 150);
    };
    next();
  });
  return { server, seen };
}

describe("Python runtime set-up", { timeout: 120_000 }, () => {
  let root;
  let workspace;
  let archive;
  let app;

  before(async () => {
    root = await mkdtemp(path.join(tmpdir(), "quirel-python-"));
    workspace = path.join(root, "notes");
    await mkdir(workspace);
    await writeFile(path.join(workspace, "a.md"), "# A\n");
    const bytes = await buildRuntimeArchive(root);
    archive = archiveServer(bytes);
    await new Promise((resolve) => archive.server.listen(0, "127.0.0.1", resolve));
    const home = path.join(root, "home");
    const data = dataDir(home);
    await mkdir(data, { recursive: true });
    await writeFile(
      path.join(data, "settings.json"),
      JSON.stringify({
        python_runtime_base_url: `http://127.0.0.1:${archive.server.address().port}`,
        python_runtime_sha256: createHash("sha256").update(bytes).digest("hex"),
      }),
    );
    const answers = path.join(root, "answers.jsonl");
    await writeFile(answers, `${JSON.stringify(workspace)}\n`);
    app = await startApp({ home, env: { QUIREL_TEST_DIALOG_ANSWERS: answers } });
  });
  after(async () => {
    await app?.stop();
    archive?.server.close();
    if (root) await rm(root, { recursive: true, force: true });
  });

  it("starts when a folder is opened and shows its progress until the runtime is ready", async () => {
    const { driver, home } = app;
    const text = () => driver.executeScript("return document.querySelector('.ai-python-setup')?.textContent ?? null");
    await (await driver.findElement(By.css("[role=toolbar] button[title^='Open']"))).click();
    await openAssistantPanel(driver);

    const downloading = await waitFor(async () => {
      const shown = await text();
      return shown?.startsWith("Downloading Python runtime... 0MB / 0MB") && shown;
    }, "the download's progress");
    assert.equal(downloading, "Downloading Python runtime... 0MB / 0MB");
    const width = () => driver.executeScript("return parseFloat(document.querySelector('.ai-python-setup-fill').style.width)");
    const early = await width();
    assert.ok(early > 0 && early < 70, `the bar at ${early}%`);
    await waitFor(async () => (await width()) > early, "the bar to grow");

    await waitFor(async () => (await text()) === "Python environment ready", "the finished set-up");
    assert.equal(await driver.executeScript("return document.querySelector('.ai-python-setup-fill.done')?.style.width"), "100%");
    const runtime = path.join(dataDir(home), "python-standalone");
    assert.ok(existsSync(path.join(runtime, "bin/python3")));
    assert.match(await readFile(path.join(runtime, "pip-arguments"), "utf8"), /^-m pip install --no-warn-script-location numpy /);
    assert.deepEqual(archive.seen, [`/20241219/${ARCHIVE}`]);
    // The bar goes away a moment after the end.
    await waitFor(async () => (await text()) === null, "the bar to go", 5000);
  });
});

describe("Python runtime set-up with the default address", { timeout: 120_000 }, () => {
  let root;
  let app;
  before(async () => {
    root = await mkdtemp(path.join(tmpdir(), "quirel-python-default-"));
    const workspace = path.join(root, "notes");
    await mkdir(workspace);
    await writeFile(path.join(workspace, "a.md"), "# A\n");
    const answers = path.join(root, "answers.jsonl");
    await writeFile(answers, `${JSON.stringify(workspace)}\n`);
    app = await startApp({ env: { QUIREL_TEST_DIALOG_ANSWERS: answers } });
  });
  after(async () => {
    await app?.stop();
    if (root) await rm(root, { recursive: true, force: true });
  });

  it("asks the harness's loopback stand-in, which has no runtime, and shows the failure", async () => {
    const { driver } = app;
    await (await driver.findElement(By.css("[role=toolbar] button[title^='Open']"))).click();
    await openAssistantPanel(driver);
    const shown = await waitFor(async () => {
      const text = await driver.executeScript("return document.querySelector('.ai-python-setup')?.innerText ?? ''");
      return text.includes("Python setup failed") && text;
    }, "the set-up's failure");
    assert.match(shown, /^Download failed: HTTP 404/);
    assert.ok((await outsideRequests()).includes(`/python/20241219/${ARCHIVE}`));
  });
});
