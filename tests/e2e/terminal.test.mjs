// The terminal in the real window: developer mode shows the panel with a
// login shell; colours and a full-screen program draw; two panes; a
// provider's variable reaches the shell without its value on screen or in the
// transcript, and saving it moves the value into the Secret Service; colour
// schemes; the transcript history; hiding the panel ends every session.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { access, mkdir, mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { By, Key } from "selenium-webdriver";
import { appProcesses, dataDir, pressChord, residentBytes, running, startApp, waitFor } from "./harness.mjs";

const SECRET = "sk-livevalue-4242";

// The text rows of every visible pane, top to bottom.
const screens = (driver) =>
  driver.executeScript(`
    return [...document.querySelectorAll('.terminal-pane')]
      .filter((pane) => pane.offsetParent !== null)
      .map((pane) => [...pane.querySelectorAll('.xterm-rows > div')].map((row) => row.textContent));`);
const screenText = async (driver, index = 0) => ((await screens(driver))[index] ?? []).join("\n");
const waitForScreen = (driver, text, index = 0) =>
  waitFor(async () => (await screenText(driver, index)).includes(text), `"${text}" on pane ${index}`);

async function typeInto(driver, index, text) {
  const panes = await driver.findElements(By.css(".terminal-pane"));
  const visible = [];
  for (const pane of panes) if (await pane.isDisplayed()) visible.push(pane);
  await visible[index].click();
  await driver.actions().sendKeys(text).perform();
}

const toolButton = (driver, title) => driver.findElement(By.css(`.terminal-tabbar button[title="${title}"]`));
const menuItem = (driver, text) =>
  driver.findElement(By.xpath(`//div[contains(@class,"terminal-menu")]//*[normalize-space()="${text}"]`));
const activeTabLabel = (driver) => driver.executeScript("return document.querySelector('.terminal-tab.active')?.textContent ?? ''");
const toggleTerminal = (driver) =>
  driver.actions().keyDown(Key.CONTROL).sendKeys("`").keyUp(Key.CONTROL).perform();

// A throw-away Secret Service on the test's session bus, unlocked by a random
// password, in the app's HOME.
async function startKeyring(home) {
  const run = path.join(home, ".run");
  await mkdir(run, { recursive: true, mode: 0o700 });
  const daemon = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, ".local/share"), XDG_RUNTIME_DIR: run },
    stdio: ["pipe", "pipe", "pipe"],
  });
  daemon.stdin.end(randomBytes(18).toString("base64"));
  // In the foreground it tells nothing when it is ready; its control socket shows it.
  await waitFor(() => access(path.join(run, "keyring", "control")).then(() => true), "the Secret Service");
  await new Promise((resolve) => setTimeout(resolve, 300));
  return daemon;
}

describe("terminal", { timeout: 240_000 }, () => {
  let root;
  let home;
  let logs;
  let app;
  let keyring;
  before(async () => {
    root = await mkdtemp(path.join(tmpdir(), "quirel-terminal-"));
    home = path.join(root, "home");
    keyring = await startKeyring(home);
    const workspace = path.join(root, "project");
    await mkdir(workspace, { recursive: true });
    await writeFile(
      path.join(workspace, "long.txt"),
      Array.from({ length: 300 }, (_, i) => `line ${i + 1}`).join("\n") + "\n",
    );
    await writeFile(path.join(workspace, "readme.md"), "# Project\n");
    const data = dataDir(home);
    logs = path.join(data, "terminal-logs");
    await mkdir(data, { recursive: true });
    // Written with its value in clear, as an older settings file would be.
    await writeFile(
      path.join(data, "settings.json"),
      JSON.stringify({
        terminal_providers: [
          { id: "demo1", name: "Demo", envVars: [{ key: "DEMO_TOKEN", value: SECRET }], isDefault: false },
        ],
      }),
    );
    app = await startApp({ home, args: [workspace], env: { SHELL: "/bin/sh" } });
  });
  after(async () => {
    await app?.stop();
    keyring?.kill();
    await rm(root, { recursive: true, force: true });
  });

  it("developer mode shows the panel with a shell in the workspace", async () => {
    const { driver } = app;
    await (await driver.findElement(By.css('button[title^="Developer Mode"]'))).click();
    await waitFor(() => driver.findElement(By.css('[data-testid="terminal-panel"] .xterm')), "the terminal");
    await typeInto(driver, 0, `pwd; echo ready-$((20+22))${Key.ENTER}`);
    await waitForScreen(driver, "ready-42");
    assert.match(await screenText(driver), /\/project\n/);
    assert.match(await activeTabLabel(driver), /^project/);
  });

  it("draws colours and a full-screen program", async () => {
    const { driver } = app;
    await typeInto(driver, 0, `clear; printf '\\033[31mRED\\033[0m plain\\n'${Key.ENTER}`);
    await waitForScreen(driver, "RED plain");
    const red = await driver.executeScript(`
      const spans = [...document.querySelectorAll('.terminal-pane .xterm-rows span')];
      const span = spans.find((s) => s.textContent === 'RED');
      return span ? getComputedStyle(span).color : null;`);
    assert.equal(red, "rgb(220, 38, 38)");

    await typeInto(driver, 0, `less long.txt${Key.ENTER}`);
    await waitFor(async () => {
      const rows = (await screens(driver))[0];
      return rows[0].startsWith("line 1") && rows.at(-1).includes("long.txt");
    }, "less on its first page");
    await driver.actions().sendKeys(Key.SPACE).perform();
    await waitFor(async () => !(await screenText(driver)).includes("line 1\n"), "less's next page");
    await driver.actions().sendKeys("q").perform();
    await waitFor(async () => {
      const text = await screenText(driver);
      return text.includes("RED plain") && !text.includes("line 30");
    }, "the shell's screen back after less");
  });

  it("a flood of output stops at Ctrl+C at once and holds no backlog", async () => {
    const { driver } = app;
    await typeInto(driver, 0, `yes${Key.ENTER}`);
    await waitFor(() => running("yes", home), "yes to run");
    const [host, ...web] = await appProcesses(home);
    const [hostBefore, webBefore] = [await residentBytes([host]), await residentBytes(web)];
    let hostMost = hostBefore;
    for (const until = Date.now() + 5000; Date.now() < until; ) {
      await new Promise((resolve) => setTimeout(resolve, 250));
      hostMost = Math.max(hostMost, await residentBytes([host]));
    }
    assert.ok(await running("yes", home), "yes still floods");
    await pressChord(driver, Key.CONTROL, "c");
    const pressed = Date.now();
    while ((await running("yes", home)) && Date.now() - pressed < 5000) await new Promise((r) => setTimeout(r, 10));
    const stopped = Date.now() - pressed;
    await typeInto(driver, 0, `clear; echo back-$((6*7))${Key.ENTER}`);
    await waitForScreen(driver, "back-42");
    const back = Date.now() - pressed;
    // The page's garbage of the flood is collected in its own time.
    await new Promise((resolve) => setTimeout(resolve, 3000));
    const webAfter = await residentBytes(web);
    const mib = (bytes) => (bytes / 1048576).toFixed(1);
    console.log(`Ctrl+C: yes ended after ${stopped} ms, the shell answered after ${back} ms; during 5 s of flood ` +
      `the host grew ${mib(hostMost - hostBefore)} MiB, the web process ${mib(webAfter - webBefore)} MiB once settled`);
    // Coarse bounds: without flow control yes ran on for minutes and each
    // process grew by some 20 MiB a second.
    assert.ok(stopped < 2000, `yes ended ${stopped} ms after Ctrl+C`);
    assert.ok(back < 5000, `the shell answered ${back} ms after Ctrl+C`);
    assert.ok(hostMost - hostBefore < 30 * 1048576, `the host grew ${hostMost - hostBefore} bytes`);
    assert.ok(webAfter - webBefore < 100 * 1048576, `the web process grew ${webAfter - webBefore} bytes`);
  });

  it("splits into two panes side by side, each with its own shell", async () => {
    const { driver } = app;
    await (await toolButton(driver, "Add Pane")).click();
    await waitFor(async () => (await screens(driver)).length === 2, "two panes");
    const boxes = await driver.executeScript(`
      return [...document.querySelectorAll('.terminal-pane')].map((pane) => {
        const box = pane.getBoundingClientRect();
        return [box.left, box.top, box.width];
      });`);
    assert.ok(boxes[1][0] > boxes[0][0] + boxes[0][2] / 2, "the second pane is to the right");
    assert.equal(Math.round(boxes[0][1]), Math.round(boxes[1][1]));
    await typeInto(driver, 1, `echo second-$((1+1))${Key.ENTER}`);
    await waitForScreen(driver, "second-2", 1);
    assert.ok(!(await screenText(driver, 0)).includes("second-2"));
  });

  it("the scroll bar of a fresh pane follows the output to its end", async () => {
    const { driver } = app;
    await typeInto(driver, 1, `cat long.txt${Key.ENTER}`);
    await waitForScreen(driver, "line 300", 1);
    // Brought up to date once a frame, not for every line.
    await waitFor(
      () =>
        driver.executeScript(`
          const bar = document.querySelectorAll('.terminal-pane')[1].querySelector('.scrollbar.vertical');
          const slider = bar && bar.querySelector('.slider');
          if (!slider) return false;
          const [track, thumb] = [bar.getBoundingClientRect(), slider.getBoundingClientRect()];
          return thumb.height > 0 && thumb.height < track.height / 2 && Math.abs(thumb.bottom - track.bottom) <= 1;`),
      "the scroll bar's slider small and at the end of its track",
    );
  });

  it("a provider's variable is set in the shell but never shown or recorded", async () => {
    const { driver } = app;
    await (await toolButton(driver, "Provider")).click();
    await (await menuItem(driver, "Demo")).click();
    await waitFor(async () => (await activeTabLabel(driver)).includes("project (Demo)"), "the provider's tab");
    await waitFor(() => driver.findElement(By.css(".terminal-pane .xterm-rows")), "its pane");
    await new Promise((resolve) => setTimeout(resolve, 1500));
    await typeInto(driver, 0, `printf '%s\\n' "$DEMO_TOKEN" | tr a-z A-Z${Key.ENTER}`);
    await waitForScreen(driver, SECRET.toUpperCase());
    const all = await driver.executeScript(
      "return [...document.querySelectorAll('.xterm-rows')].map((rows) => rows.textContent).join('\\n')",
    );
    assert.ok(!all.includes(SECRET), "the value is not on any screen");
  });

  it("saving the provider keeps its value in the credential store, not in the settings file", async () => {
    const { driver } = app;
    const settingsFile = path.join(dataDir(home), "settings.json");
    await (await driver.findElement(By.css('button[aria-label="Settings"]'))).click();
    await (await driver.findElement(By.xpath('//button[@role="tab" and normalize-space()="Providers"]'))).click();
    await (await waitFor(() => driver.findElement(By.xpath('//div[@class="provider-row"]//button[normalize-space()="Edit"]')), "the provider")).click();
    const value = await driver.findElement(By.css('.provider-var-row input[type="password"]'));
    assert.equal(await value.getAttribute("value"), SECRET);
    await (await driver.findElement(By.xpath('//button[normalize-space()="Confirm"]'))).click();
    await waitFor(async () => {
      const text = await readFile(settingsFile, "utf8");
      return text.includes("DEMO_TOKEN") && !text.includes(SECRET);
    }, "the settings file without the value");
    await (await driver.findElement(By.css('.shortcuts-modal button[aria-label="Close"]'))).click();

    // A new tab of the provider still gets the value, from the store.
    await (await toolButton(driver, "Provider")).click();
    await (await menuItem(driver, "Demo")).click();
    await new Promise((resolve) => setTimeout(resolve, 1500));
    await typeInto(driver, 0, `printf '%s\\n' "$DEMO_TOKEN" | tr a-z A-Z${Key.ENTER}`);
    await waitForScreen(driver, SECRET.toUpperCase());
  });

  it("a colour scheme applies to the active tab", async () => {
    const { driver } = app;
    await (await toolButton(driver, "Color Scheme")).click();
    await (await menuItem(driver, "Nord")).click();
    const background = () =>
      driver.executeScript(`
        const pane = [...document.querySelectorAll('.terminal-pane')].find((p) => p.offsetParent !== null);
        return getComputedStyle(pane.querySelector('.xterm-scrollable-element')).backgroundColor;`);
    await waitFor(async () => (await background()) === "rgb(46, 52, 64)", "the Nord background");
    assert.equal(await driver.executeScript("return localStorage.getItem('quirel-terminal-scheme')"), "nord");
  });

  it("hiding the panel ends every session; the history opens a transcript", async () => {
    const { driver } = app;
    await toggleTerminal(driver);
    await waitFor(async () => (await driver.findElements(By.css('[data-testid="terminal-panel"]'))).length === 0,
      "the panel to hide");
    // Every pane's transcript is closed: its session was killed.
    const files = await waitFor(async () => {
      const names = (await readdir(logs)).filter((name) => name.endsWith(".log"));
      const texts = await Promise.all(names.map((name) => readFile(path.join(logs, name), "utf8")));
      return names.length === 4 && texts.every((text) => text.includes("\n# closed: ")) ? texts : null;
    }, "four closed transcripts");
    for (const text of files) assert.ok(!text.includes(SECRET), "no transcript holds the value");
    assert.ok(files.some((text) => text.includes("# provider: DEMO_TOKEN=…")));

    await toggleTerminal(driver);
    await waitFor(() => driver.findElement(By.css('[data-testid="terminal-panel"] .xterm')), "the panel again");
    // Newest first: the panes shown again have started transcripts of their own.
    let opened = false;
    for (let i = 0; i < 8 && !opened; i++) {
      await (await toolButton(driver, "History")).click();
      const rows = await waitFor(async () => {
        const found = await driver.findElements(By.css(".terminal-history-row"));
        return found.length >= 8 ? found : null;
      }, "the eight transcripts in the history");
      const view = await rows[i].findElement(By.css('button[title="View Log"]'));
      await driver.executeScript("arguments[0].scrollIntoView({ block: 'nearest' })", view);
      await view.click();
      const text = await waitFor(() => driver.findElement(By.css(".terminal-log-text")).getAttribute("textContent"), "the viewer");
      if (text.includes("RED plain")) {
        assert.ok(!text.includes("\u001b["), "escape sequences are stripped");
        opened = true;
      }
      await (await driver.findElement(By.css('.terminal-log-viewer button[aria-label="Close"]'))).click();
    }
    assert.ok(opened, "a transcript shows the coloured line as plain text");
  });
});

// The page takes a terminal's bytes from the web process's extension, or as
// base64 text where the extension could not be written out (a cache folder
// that is a file): either way every byte arrives, in order.
describe("terminal output on both roads", { timeout: 120_000 }, () => {
  for (const road of ["the web extension", "base64 text"]) {
    it(`shows every byte sent through ${road}`, async () => {
      const root = await mkdtemp(path.join(tmpdir(), "quirel-terminal-road-"));
      const home = path.join(root, "home");
      await mkdir(path.join(root, "project"), { recursive: true });
      const env = { SHELL: "/bin/sh" };
      if (road === "base64 text") {
        env.XDG_CACHE_HOME = path.join(root, "cache");
        await writeFile(env.XDG_CACHE_HOME, "a file, not a folder");
      }
      const app = await startApp({ home, args: [path.join(root, "project")], env });
      try {
        const { driver } = app;
        await (await driver.findElement(By.css('button[title^="Developer Mode"]'))).click();
        await waitFor(() => driver.findElement(By.css('[data-testid="terminal-panel"] .xterm')), "the terminal");
        // Some 400 KB, more than one event carries, then characters of two to four bytes.
        await typeInto(driver, 0, `seq 1 60000; printf 'caf\\303\\251 \\344\\270\\255 \\360\\237\\230\\200 end-%s\\n' $((6*7))${Key.ENTER}`);
        await waitForScreen(driver, "café 中 😀 end-42");
        const rows = (await screens(driver))[0].map((row) => row.trimEnd());
        assert.equal(rows[rows.indexOf("café 中 😀 end-42") - 1], "60000");
        // The session's end comes after its last bytes, though the two travel apart.
        await typeInto(driver, 0, `clear; seq 1 30000 | tail -c 100000; echo last-$((2*3)); exit${Key.ENTER}`);
        await waitForScreen(driver, "[Process exited]");
        const end = (await screens(driver))[0].map((row) => row.trimEnd());
        assert.ok(end.indexOf("last-6") >= 0 && end.indexOf("last-6") < end.indexOf("[Process exited]"), end.join("\n"));
      } finally {
        await app.stop();
        await rm(root, { recursive: true, force: true });
      }
    });
  }
});
