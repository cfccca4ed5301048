// The git panel in the real window, on real repositories with a bare
// repository on disk as their remote: the staged and unstaged lists,
// staging, committing and pushing, initialising a plain folder, adding the
// remote and making an SSH key.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { promisify } from "node:util";
import { By, Key } from "selenium-webdriver";
import { appProcess, openGitPanelFromTree, startApp, waitFor } from "./harness.mjs";
import { captureDisplay } from "./screenshot.mjs";

const run = promisify(execFile);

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

  async function appWindow() {
    const pid = await appProcess(home);
    const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--pid", pid, "--name", "^Quirel$"]);
    return stdout.trim().split("\n")[0];
  }

  // Real key presses into a field: WebDriver's keys lose the shift level
  // under this X server. Waits until the page has taken every key.
  async function typeInto(field, text) {
    await field.click();
    const window = await appWindow();
    await run("xdotool", ["windowfocus", "--sync", window]);
    await run("xdotool", ["type", "--window", window, text]);
    await waitFor(async () => (await field.getAttribute("value")) === text, `"${text}" in the field`);
  }

  // Once in a loaded run the menu's item was chosen and no panel came; the
  // menu is then asked once more before the test gives up.
  const openFromTree = () => openGitPanelFromTree(driver, panelOpen);

  async function closePanel() {
    await driver.findElement(By.css("body")).sendKeys(Key.ESCAPE);
    await waitFor(async () => !(await panelOpen()), "the panel to close");
  }

  async function chooseTheme(label) {
    await (await css("button[aria-label=Settings]")).click();
    await (await button(label)).click();
    await (await css("[role=dialog] button[aria-label=Close]")).click();
  }

  const panelBackground = () => script("return getComputedStyle(document.querySelector('.git-panel')).backgroundColor");

  // The open panel in each reading theme: the interface's dark colours
  // only with the dark one.
  async function acrossThemes(name) {
    for (const [theme, background] of [["GitHub", "rgb(255, 255, 255)"], ["Minimal", "rgb(255, 255, 255)"], ["Dark", "rgb(36, 34, 32)"]]) {
      if (theme !== "GitHub") {
        await closePanel();
        await chooseTheme(theme);
        await openFromTree();
      }
      assert.equal(await panelBackground(), background, theme);
      await new Promise((resolve) => setTimeout(resolve, 300));
      await captureDisplay(`git-${name}-${theme.toLowerCase()}`);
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
    const textOf = (selector) => script("return document.querySelector(arguments[0])?.textContent", selector);
    assert.equal(await textOf(".git-branch-badge"), "main");
    assert.equal(await textOf(".git-panel-folder"), work);
    await acrossThemes("changes");

    await openFromTree();
    await waitFor(async () => (await rows("unstaged")).length === 1, "the status again");
    await (await css("[data-section=unstaged] .git-file-row")).click();
    await waitFor(async () => (await rows("staged")).length === 2, "the staged draft");
    assert.deepEqual(await rows("staged"), ["Adraft 草稿.md", "Mreadme.md"]);

    const message = await css("input[placeholder='Commit message...']");
    await message.sendKeys("  draft and more notes  ");
    await (await button("Commit")).click();
    await waitForToast("Committed");
    await waitFor(async () => (await driver.findElements(By.xpath('//*[text()="No file changes"]'))).length === 1, "a clean tree");
    await waitFor(async () => (await message.getAttribute("value")) === "", "the message emptied");

    await (await button("Push")).click();
    await waitForToast("Pushed");
    assert.equal(await git(bare, "log", "-1", "--format=%s", "main"), "draft and more notes\n");
    assert.equal(await git(bare, "show", "main:draft 草稿.md"), "draft\n");
    await closePanel();
  });

  it("initialises a plain folder, makes an SSH key and adds the remote in the remote dialog", async () => {
    await (await css("[role=toolbar] button[title^='Open']")).click();
    const treeRows = () => script("return [...document.querySelectorAll('.sidebar-item')].map((row) => row.dataset.path).join()");
    await waitFor(async () => (await treeRows()) === "a.md", "the plain folder as the workspace");
    await openFromTree();
    await waitFor(() => driver.findElement(By.xpath('//*[text()="Git not initialized in this directory"]')), "the offer to initialise");
    assert.equal(await script("return document.querySelector('.git-panel-folder').textContent"), plain);
    await captureDisplay("git-plain-folder");

    await (await button("Initialize Git Repo")).click();
    await waitForToast("Git repo initialized");
    const dialog = await waitFor(() => css("[role=dialog][aria-label='Configure Remote']"), "the remote dialog");
    assert.equal((await stat(path.join(plain, ".git"))).isDirectory(), true);
    const url = await dialog.findElement(By.css("input.git-remote-url"));
    assert.equal(await url.getAttribute("placeholder"), "https://github.com/user/repo.git");

    await (await button("Configure SSH Key")).click();
    await typeInto(await dialog.findElement(By.css("input[placeholder='Email address']")), "me@example.test");
    await (await button("Generate SSH Key")).click();
    await waitForToast("SSH Key generated");
    const shown = await (await dialog.findElement(By.css(".git-public-key"))).getText();
    const onDisk = await readFile(path.join(home, ".ssh/id_ed25519.pub"), "utf8");
    assert.equal(shown, onDisk.trim());
    assert.match(shown, /^ssh-ed25519 \S+ me@example\.test$/);
    assert.equal((await stat(path.join(home, ".ssh"))).mode & 0o777, 0o700);
    await captureDisplay("git-remote-dialog");

    await typeInto(url, ` ${bare} `);
    await (await button("Add Remote")).click();
    await waitForToast("Remote added");
    await waitFor(async () => (await driver.findElements(By.css("[role=dialog][aria-label='Configure Remote']"))).length === 0, "the dialog to close");
    assert.equal(await git(plain, "remote", "get-url", "origin"), `${bare}\n`);
    await waitFor(
      async () => (await driver.findElements(By.xpath('//button[normalize-space()="+ Configure Remote"]'))).length === 0,
      "the remote in place of the offer to configure one",
    );
  });

  it("fits the window at its minimum size", async () => {
    // Without a window manager the window is resized on the X server itself.
    await run("xdotool", ["windowsize", await appWindow(), "680", "480"]);
    await waitFor(async () => (await script("return window.innerWidth")) <= 680, "the narrow window");
    if (!(await panelOpen())) await openFromTree();
    const box = await script("const r = document.querySelector('.git-panel').getBoundingClientRect(); return [r.left, r.right, window.innerWidth];");
    assert.ok(box[0] >= 0 && box[1] <= box[2], `the panel ${box} lies inside the window`);
    await captureDisplay("git-narrow");
  });
});
