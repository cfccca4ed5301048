// The git panel in the real window, on real repositories with a bare
// repository on disk as their remote: the staged and unstaged lists,
// staging, committing and pushing, initialising a plain folder, adding the
// remote and making an SSH key.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import { promisify } from "node:util";
import { By, Key } from "selenium-webdriver";
import { startApp } from "./harness.mjs";

const run = promisify(execFile);
const SCREENSHOTS = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../build/screenshots");

async function waitFor(check, what, timeout = 8000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check().catch(() => null);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

describe("git panel", { timeout: 180_000 }, () => {
  let root;
  let home;
  let gitEnv;
  let work;
  let plain;
  let bare;
  let app;
  let driver;
  const git = async (cwd, ...args) => (await run("git", args, { cwd, env: { ...process.env, ...gitEnv } })).stdout;

  const css = (selector) => driver.findElement(By.css(selector));
  const button = (text) => driver.findElement(By.xpath(`//button[normalize-space()="${text}"]`));
  const script = (body, ...args) => driver.executeScript(body, ...args);
  const rows = (section) =>
    script(
      "return [...document.querySelectorAll(`[data-section=${arguments[0]}] .git-file-row`)].map((row) => row.textContent)",
      section,
    );
  const toasts = () => script("return [...document.querySelectorAll('.toast-item')].map((t) => t.textContent)");
  const waitForToast = (text) => waitFor(async () => (await toasts()).some((t) => t.includes(text)), `the toast "${text}"`);
  const panelOpen = async () => (await driver.findElements(By.css(".git-panel"))).length === 1;

  async function openFromTree() {
    const tree = await waitFor(() => css(".file-tree-list, .file-tree-empty"), "the file tree");
    await driver.actions().contextClick(tree).perform();
    await (await driver.findElement(By.xpath('//div[@class="ctx-menu"]//button[normalize-space()="Git Operations"]'))).click();
    await waitFor(panelOpen, "the git panel");
  }

  async function closePanel() {
    await driver.findElement(By.css("body")).sendKeys(Key.ESCAPE);
    await waitFor(async () => !(await panelOpen()), "the panel to close");
  }

  async function chooseTheme(label) {
    await (await css("button[aria-label=Settings]")).click();
    await (await button(label)).click();
    await (await css("[role=dialog] button[aria-label=Close]")).click();
  }

  // The open panel in the three reading themes and in a narrow window.
  async function screenshots(name) {
    await mkdir(SCREENSHOTS, { recursive: true });
    for (const theme of ["GitHub", "Minimal", "Dark"]) {
      if (theme !== "GitHub") {
        await closePanel();
        await chooseTheme(theme);
        await openFromTree();
        await new Promise((resolve) => setTimeout(resolve, 300));
      }
      await writeFile(path.join(SCREENSHOTS, `git-${name}-${theme.toLowerCase()}.png`), await driver.takeScreenshot(), "base64");
    }
    await closePanel();
    await chooseTheme("GitHub");
  }

  before(async () => {
    root = await mkdtemp(path.join(tmpdir(), "quirel-git-"));
    home = path.join(root, "home");
    await mkdir(home);
    await writeFile(
      path.join(root, "gitconfig"),
      "[user]\n\tname = Test Author\n\temail = author@example.test\n[init]\n\tdefaultBranch = main\n",
    );
    gitEnv = {
      HOME: home,
      GIT_CONFIG_NOSYSTEM: "1",
      GIT_CONFIG_GLOBAL: path.join(root, "gitconfig"),
      GIT_CEILING_DIRECTORIES: root,
    };
    bare = path.join(root, "remote.git");
    await git(root, "init", "-q", "--bare", "-b", "main", bare);
    work = path.join(root, "notes");
    await git(root, "clone", "-q", bare, work);
    await writeFile(path.join(work, "readme.md"), "# Notes\n");
    await git(work, "add", "readme.md");
    await git(work, "commit", "-q", "-m", "First notes");
    await git(work, "push", "-q", "-u", "origin", "main");
    await writeFile(path.join(work, "readme.md"), "# Notes\n\nMore.\n");
    await git(work, "add", "readme.md");
    await writeFile(path.join(work, "draft 草稿.md"), "draft\n");

    plain = path.join(root, "plain");
    await mkdir(plain);
    await writeFile(path.join(plain, "a.md"), "# A\n");
    const answers = path.join(root, "answers.jsonl");
    await writeFile(answers, `${JSON.stringify(plain)}\n`);

    const { HOME: _, ...appGitEnv } = gitEnv;
    app = await startApp({ home, args: [work], env: { ...appGitEnv, QUIREL_TEST_DIALOG_ANSWERS: answers } });
    driver = app.driver;
  });
  after(async () => {
    await app?.stop();
    if (root) await rm(root, { recursive: true, force: true });
  });

  it("shows the staged and unstaged files, stages, commits and pushes to the remote", async () => {
    // Developer mode, then its menu's item.
    await (await waitFor(() => css(".file-tree-list"), "the workspace"));
    await (await driver.findElement(By.xpath('//button[.//span[text()="Dev"]]'))).click();
    await (await driver.findElement(By.xpath('//button[.//span[text()="Dev"]]'))).click();
    await (await button("Git Panel")).click();
    await waitFor(panelOpen, "the git panel");

    await waitFor(async () => (await rows("unstaged")).length === 1, "the status");
    assert.deepEqual(await rows("staged"), ["Mreadme.md"]);
    assert.deepEqual(await rows("unstaged"), ["?draft 草稿.md"]);
    assert.equal(await (await css(".git-branch-badge")).getText(), "main");
    assert.equal(await (await css(".git-panel-folder")).getText(), work);
    await screenshots("changes");

    await openFromTree();
    await waitFor(async () => (await rows("unstaged")).length === 1, "the status again");
    await (await css("[data-section=unstaged] .git-file-row")).click();
    await waitFor(async () => (await rows("staged")).length === 2, "the staged draft");
    assert.deepEqual(await rows("staged"), ["Mreadme.md", "Adraft 草稿.md"]);

    const message = await css("input[placeholder='Commit message...']");
    await message.sendKeys("  Draft and more notes  ");
    await (await button("Commit")).click();
    await waitForToast("Committed");
    await waitFor(async () => (await driver.findElements(By.xpath('//*[text()="No file changes"]'))).length === 1, "a clean tree");
    assert.equal(await message.getAttribute("value"), "");

    await (await button("Push")).click();
    await waitForToast("Pushed");
    assert.equal(await git(bare, "log", "-1", "--format=%s", "main"), "Draft and more notes\n");
    assert.equal(await git(bare, "show", "main:draft 草稿.md"), "draft\n");
    await closePanel();
  });

  it("initialises a plain folder, makes an SSH key and adds the remote in the remote dialog", async () => {
    await (await css("[role=toolbar] button[title^='Open']")).click();
    const treeRows = () => script("return [...document.querySelectorAll('.sidebar-item')].map((row) => row.dataset.path).join()");
    await waitFor(async () => (await treeRows()) === "a.md", "the plain folder as the workspace");
    await openFromTree();
    await waitFor(() => driver.findElement(By.xpath('//*[text()="Git not initialized in this directory"]')), "the offer to initialise");
    assert.equal(await (await css(".git-panel-folder")).getText(), plain);
    await writeFile(path.join(SCREENSHOTS, "git-plain-folder.png"), await driver.takeScreenshot(), "base64");

    await (await button("Initialize Git Repo")).click();
    await waitForToast("Git repo initialized");
    const dialog = await waitFor(() => css("[role=dialog][aria-label='Configure Remote']"), "the remote dialog");
    assert.equal((await stat(path.join(plain, ".git"))).isDirectory(), true);
    const url = await dialog.findElement(By.css("input.git-remote-url"));
    assert.equal(await url.getAttribute("placeholder"), "https://github.com/user/repo.git");

    await (await button("Configure SSH Key")).click();
    await (await dialog.findElement(By.css("input[placeholder='Email address']"))).sendKeys("me@example.test");
    await (await button("Generate SSH Key")).click();
    await waitForToast("SSH Key generated");
    const shown = await (await dialog.findElement(By.css(".git-public-key"))).getText();
    const onDisk = await readFile(path.join(home, ".ssh/id_ed25519.pub"), "utf8");
    assert.equal(shown, onDisk.trim());
    assert.match(shown, /^ssh-ed25519 \S+ me@example\.test$/);
    assert.equal((await stat(path.join(home, ".ssh"))).mode & 0o777, 0o700);
    await mkdir(SCREENSHOTS, { recursive: true });
    await writeFile(path.join(SCREENSHOTS, "git-remote-dialog.png"), await driver.takeScreenshot(), "base64");

    await url.sendKeys(` ${bare} `);
    await (await button("Add Remote")).click();
    await waitForToast("Remote added");
    await waitFor(async () => (await driver.findElements(By.css("[role=dialog][aria-label='Configure Remote']"))).length === 0, "the dialog to close");
    assert.equal(await git(plain, "remote", "get-url", "origin"), `${bare}\n`);
    assert.equal(await driver.findElements(By.xpath('//button[normalize-space()="+ Configure Remote"]')).then((b) => b.length), 0);
  });

  it("fits a narrow window", async () => {
    await driver.manage().window().setRect({ width: 480, height: 640 });
    await waitFor(async () => (await script("return window.innerWidth")) <= 480, "the narrow window");
    if (!(await panelOpen())) await openFromTree();
    const box = await script("const r = document.querySelector('.git-panel').getBoundingClientRect(); return [r.left, r.right, window.innerWidth];");
    assert.ok(box[0] >= 0 && box[1] <= box[2], `the panel ${box} lies inside the window`);
    await writeFile(path.join(SCREENSHOTS, "git-narrow.png"), await driver.takeScreenshot(), "base64");
  });
});
