// The interface's frame in the real window: the welcome screen, languages and
// themes across a restart, the settings dialog, menu accelerators, developer
// mode and its debug console, and the about dialog.
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { By, Key, Origin } from "selenium-webdriver";
import { dataDir, pressOnWindow, startApp, waitFor } from "./harness.mjs";

const settingsFile = (home) => path.join(dataDir(home), "settings.json");

// Records security-policy violations from now on.
const WATCH_POLICY = `
  window.__violations = [];
  document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.violatedDirective + " " + e.blockedURI));`;

const script = (driver, code, ...args) => driver.executeScript(code, ...args);
const text = async (driver, css) => (await driver.findElement(By.css(css))).getText();
const devModeStored = (driver) => script(driver, "return localStorage.getItem('quirel-devmode')");
const visibleDialogs = async (driver) => (await driver.findElements(By.css("[role=dialog]"))).length;

describe("interface frame", { timeout: 120_000 }, () => {
  let home;
  let app;
  before(async () => {
    home = await mkdtemp(path.join(tmpdir(), "quirel-frame-"));
    app = await startApp({ home });
    await script(app.driver, WATCH_POLICY);
  });
  after(async () => {
    await app?.stop();
    await rm(home, { recursive: true, force: true });
  });

  it("shows the English welcome screen with Ctrl hints and its fonts", async () => {
    const { driver } = app;
    assert.equal(await text(driver, ".welcome-logo"), "Quirel");
    assert.equal(await text(driver, ".welcome-tagline"), "Simple, organized");
    assert.equal(await text(driver, ".welcome-empty"), "Open a folder to get started");
    assert.equal(await text(driver, ".welcome-hint kbd"), "Ctrl+O");
    assert.equal(await text(driver, ".welcome-hint"), "or press Ctrl+O to quick open");
    const openTitle = await driver.findElement(By.css("[role=toolbar] button[title^='Open']")).getAttribute("title");
    assert.equal(openTitle, "Open (Ctrl+O)");
    // The built-in style sheet and fonts are in use: nothing was refused.
    const [loaded, family, rootFamily, background, cjkFaces] = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      document.fonts.ready.then(() => done([
        document.fonts.check("14px 'DM Sans'"),
        getComputedStyle(document.body).fontFamily,
        getComputedStyle(document.documentElement).fontFamily,
        getComputedStyle(document.body).backgroundColor,
        [...document.fonts].filter((face) => face.family.replace(/"/g, "") === "Noto Serif SC").length,
      ]));`);
    assert.equal(loaded, true, "DM Sans is loaded");
    // No CJK text is shown, so the CJK face is not even declared.
    assert.equal(cjkFaces, 0);
    assert.match(family, /^"?DM Sans"?,/);
    // The root element has the body's stack: another stack of families that
    // are not installed costs the first screen a system font lookup for each.
    assert.equal(rootFamily, family);
    assert.equal(background, "rgb(248, 248, 247)");
  });

  it("opens the settings dialog from the top bar, keeps the focus inside and closes", async () => {
    const { driver } = app;
    await driver.findElement(By.css("button[aria-label=Settings]")).click();
    const dialog = await driver.findElement(By.css("[role=dialog]"));
    assert.equal(await dialog.findElement(By.css("h3")).getText(), "Settings");
    const buttons = await dialog.findElements(By.css("button"));
    const focused = () => script(driver, "return document.activeElement.textContent + '|' + document.activeElement.getAttribute('aria-label')");
    const first = await focused();
    assert.equal(first, "|Close", "the close button is focused first");
    await driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
    assert.equal(await focused(), "Enterprise Login|null", "Shift+Tab wraps to the last control");
    await driver.actions().sendKeys(Key.TAB).perform();
    assert.equal(await focused(), first, "Tab wraps to the first control");
    for (let i = 0; i < buttons.length + 2; i++) await driver.actions().sendKeys(Key.TAB).perform();
    assert.equal(await script(driver, "return !!document.activeElement.closest('[role=dialog]')"), true);
    await driver.findElement(By.css("[role=dialog] button[aria-label=Close]")).click();
    assert.equal(await visibleDialogs(driver), 0);
  });

  it("acts once on a menu accelerator and once on a key the page sees itself", async () => {
    const { driver } = app;
    assert.equal(await devModeStored(driver), null);
    await pressOnWindow(home, "ctrl+d");
    await waitFor(async () => (await devModeStored(driver)) === "true", "developer mode after the accelerator");
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(await devModeStored(driver), "true", "the accelerator toggled exactly once");
    // WebDriver's keys reach the page directly; the menu never sees them.
    await driver.actions().keyDown(Key.CONTROL).sendKeys("d").keyUp(Key.CONTROL).perform();
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(await devModeStored(driver), "false", "the page's own key toggled exactly once");
    await pressOnWindow(home, "ctrl+d");
    await waitFor(async () => (await devModeStored(driver)) === "true", "developer mode again");
  });

  it("shows the host's debug log in the console with Ctrl+Shift+L, filters and clears it", async () => {
    const { driver } = app;
    // A command that writes one entry to the host's debug log.
    assert.deepEqual(await app.invoke("sync_mcp_tools"), { ok: true, value: null });
    await pressOnWindow(home, "ctrl+shift+l");
    const panel = await waitFor(async () => (await driver.findElements(By.css("[data-testid=dev-console]")))[0], "the console");
    const entries = () =>
      script(driver, "return [...document.querySelectorAll('.dev-console-entry')].map((row) => [...row.children].map((cell) => cell.textContent))");
    const [entry] = await waitFor(async () => {
      const shown = await entries();
      return shown.length > 0 && shown;
    }, "the log entry");
    assert.match(entry[0], /^\d\d:\d\d:\d\d\.\d\d\d$/);
    assert.deepEqual(entry.slice(1), ["info", "[ai]", "MCP tools synced to ToolRegistry"]);
    const filter = await panel.findElement(By.css("input[placeholder='Filter...']"));
    await filter.sendKeys("nothing like it");
    assert.match(await panel.getText(), /No log entries yet/);
    await filter.clear();
    await panel.findElement(By.xpath(".//button[text()='Clear']")).click();
    await waitFor(
      async () => (await panel.getText()).includes("No log entries yet. Logs will appear as you use the app."),
      "the cleared list",
    );
    assert.deepEqual(await app.invoke("get_debug_logs"), { ok: true, value: [] });
    await panel.findElement(By.css("button[aria-label=Close]")).click();
    assert.equal((await driver.findElements(By.css("[data-testid=dev-console]"))).length, 0);
  });

  it("lists the shortcuts in the about dialog from the Help menu's accelerator", async () => {
    const { driver } = app;
    await pressOnWindow(home, "ctrl+slash");
    const dialog = await waitFor(async () => (await driver.findElements(By.css("[role=dialog]")))[0], "the about dialog");
    const rows = await script(
      driver,
      "return [...arguments[0].querySelectorAll('tr')].map((row) => [...row.cells].map((cell) => cell.textContent).join(' '))",
      dialog,
    );
    assert.deepEqual(rows, [
      "Ctrl+O Open file/folder",
      "Ctrl+E Toggle edit mode",
      "Ctrl+S Save",
      "Ctrl+F Find in document",
      "Ctrl+Shift+E Quick export PDF",
      "Ctrl+D Developer mode",
      "Ctrl+` Toggle terminal",
      "Ctrl+Shift+L Debug console",
      "Esc Exit editing",
    ]);
    assert.match(await dialog.getText(), /Quirel v2\.8\.3 — Simple, organized/);
    // A click on the dimmed backdrop, away from the box.
    await driver.actions().move({ x: 10, y: 10, origin: Origin.VIEWPORT }).click().perform();
    assert.equal(await visibleDialogs(driver), 0);
  });

  it("keeps 中文 and the dark theme across a restart", async () => {
    let { driver } = app;
    await driver.findElement(By.css("button[aria-label=Settings]")).click();
    await driver.findElement(By.xpath("//button[text()='中文']")).click();
    // Chinese on the page brings the CJK face, which then draws it.
    await waitFor(
      () => script(driver, "return document.fonts.check(\"16px 'Noto Serif SC'\", '中文') && [...document.fonts].some((face) => face.family.replace(/\"/g, '') === 'Noto Serif SC' && face.status === 'loaded')"),
      "the CJK face to draw the Chinese text",
    );
    await driver.findElement(By.xpath("//button[text()='暗色']")).click();
    assert.equal(await script(driver, "return document.documentElement.dataset.theme"), "dark");
    await waitFor(async () => {
      const saved = await readFile(settingsFile(home), "utf8").catch(() => "{}");
      const settings = JSON.parse(saved);
      return settings.language === "zh" && settings.theme === "dark";
    }, "settings.json holding both");
    assert.deepEqual(await script(driver, "return window.__violations"), [], "no security-policy violation");

    await app.stop();
    app = await startApp({ home });
    driver = app.driver;
    assert.deepEqual(
      await script(driver, "return [localStorage.getItem('quirel-language'), localStorage.getItem('quirel-theme')]"),
      ["zh", "dark"],
    );
    assert.equal(await script(driver, "return document.documentElement.dataset.theme"), "dark");
    assert.equal(await text(driver, ".welcome-empty"), "打开一个文件夹开始使用");
    assert.equal(await text(driver, ".welcome-hint"), "或按 Ctrl+O 快速打开");
  });
});
