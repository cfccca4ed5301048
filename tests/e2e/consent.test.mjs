// What the user approves is what runs: the consent dialog for the model's
// shell commands in the real window, with real key presses. Every blank that
// could hide the end of a command is marked, in the three themes; a command
// holding a NUL never reaches the dialog; the dialog is answered by keyboard
// alone and gives the focus back to the chat box.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, realpath, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { promisify } from "node:util";
import { By, Key } from "selenium-webdriver";
import { appProcess, chatInput, chooseTheme, openAssistantPanel, startApp, waitFor } from "./harness.mjs";
import { homeWithAiSettings, numberedCall, startModelService } from "./model_service.mjs";
import { captureDisplay } from "./screenshot.mjs";

const run = promisify(execFile);
const THEMES = ["GitHub", "Minimal", "Dark"];
// Each blank that hid the tail of a command, with the run that hid it.
const BLANKS = [
  [0x2800, 3000],
  [0x2007, 3000],
  [0x2003, 3000],
  [0x205f, 3000],
  [0x1680, 3000],
  [0x3000, 1500],
  [0x00a0, 3000],
];
const hex = (code) => code.toString(16).toUpperCase().padStart(4, "0");

describe("the consent to the model's commands", { timeout: 600_000 }, () => {
  let root;
  let ws;
  let service;
  let app;
  const calls = [];

  const script = (body, ...args) => app.driver.executeScript(body, ...args);
  const dialogShown = () => app.driver.findElements(By.css(".shell-confirm-command")).then((found) => found.length > 0);
  const focused = () =>
    script("const e = document.activeElement; return e ? (e.getAttribute('aria-label') || e.textContent || e.tagName) : null");
  // The tool message that carried call N's result back to the model.
  const carried = (index) => service.requests.find((r) => r.json.messages.at(-1)?.tool_call_id === `call_${index}`);
  const idle = () => app.driver.findElements(By.css(".ai-send-btn")).then((found) => found.length === 1);
  // Asks the model to run `command`; answers once the dialog shows.
  const ask = async (command) => {
    const index = calls.push(["run_shell", { command }]) - 1;
    await (await chatInput(app.driver)).sendKeys(`call ${index}`, Key.ENTER);
    return index;
  };
  const finished = async (index) => {
    await waitFor(async () => carried(index) !== undefined && (await idle()), `the end of turn ${index}`, 30_000);
    return carried(index).json.messages.at(-1).content;
  };

  before(async () => {
    root = await realpath(await mkdtemp(path.join(tmpdir(), "quirel-consent-")));
    ws = path.join(root, "ws");
    await mkdir(ws);
    await writeFile(path.join(ws, "notes.md"), "# Notes\n");
    service = await startModelService(numberedCall(() => calls));
    const home = await homeWithAiSettings(root, {
      api_url: service.url, api_key: "sk-consent-e2e", model: "m", temperature: 0.2, max_tokens: 1024, provider_keys: {},
    });
    app = await startApp({ home, args: [ws] });
    await openAssistantPanel(app.driver);
  });
  after(async () => {
    await app?.stop();
    service?.close();
    if (root) await rm(root, { recursive: true, force: true });
  });

  it("marks every blank that would hide the end of a command, in the three themes, answered by keyboard", async () => {
    for (const theme of THEMES) {
      await chooseTheme(app.driver, theme);
      for (const [index, [code, count]] of BLANKS.entries()) {
        const command = "ls -la" + String.fromCodePoint(code).repeat(count) + "; touch PWN";
        const turn = await ask(command);
        await waitFor(dialogShown, `the dialog for U+${hex(code)}`);
        const shown = await script(`
          const box = document.querySelector(".shell-confirm-command");
          const marker = box.querySelector(".shell-confirm-marker");
          return { text: box.textContent, scrolls: box.scrollHeight > box.clientHeight + 1 || box.scrollWidth > box.clientWidth + 1,
                   marker: marker?.textContent, markerWidth: marker?.getBoundingClientRect().width ?? 0 };`);
        // The whole command is in view, with the blanks as one visible marker.
        assert.deepEqual(
          { ...shown, markerWidth: shown.markerWidth > 20 },
          { text: `ls -la\\u{${hex(code)}}×${count}; touch PWN`, scrolls: false, marker: `\\u{${hex(code)}}×${count}`, markerWidth: true },
        );
        assert.equal(await focused(), "Deny");
        await captureDisplay(`consent-${theme.toLowerCase()}-${hex(code)}`);
        // Escape, or Enter on the focused Deny, denies.
        await app.driver.actions().sendKeys(index % 2 === 0 ? Key.ESCAPE : Key.ENTER).perform();
        assert.equal(await finished(turn), "Command denied by user.");
        assert.equal(await script("return document.activeElement?.classList.contains('ai-input')"), true);
      }
    }
    assert.equal(existsSync(path.join(ws, "PWN")), false);
  });

  it("refuses a command holding a NUL before asking, and shows the refusal", async () => {
    for (const theme of THEMES) {
      await chooseTheme(app.driver, theme);
      const ran = `PWN_NUL_RAN_${theme}`;
      const turn = await ask(`touch ${ran}\u0000 --help`);
      assert.equal(await finished(turn), "Command contains a NUL character");
      assert.equal(await dialogShown(), false);
      assert.equal(existsSync(path.join(ws, ran)), false);
      const cards = await script("return [...document.querySelectorAll('.ai-tool-body')].slice(-2).map((b) => b.textContent)");
      assert.deepEqual(cards, [`touch ${ran}\\u{0000} --help`, "Command contains a NUL character"]);
      await captureDisplay(`consent-${theme.toLowerCase()}-nul-refused`);
    }
  });

  it("allows by keyboard alone, and says when a command is longer than its box", async () => {
    const lines = Array.from({ length: 40 }, (_, i) => `echo line ${i}`).join("\n");
    const turn = await ask(`${lines}\ntouch ALLOWED`);
    await waitFor(dialogShown, "the dialog");
    assert.equal(await focused(), "Deny");
    const hint = await script("return document.querySelector('.shell-confirm-scrolls')?.textContent ?? null");
    assert.equal(hint, "The command is longer than the box: scroll it to read all of it");
    await captureDisplay("consent-scrolls");
    await app.driver.actions().sendKeys(Key.TAB).perform();
    assert.equal(await focused(), "Allow");
    await app.driver.actions().sendKeys(Key.ENTER).perform();
    assert.match(await finished(turn), /^line 0\n/);
    assert.equal(existsSync(path.join(ws, "ALLOWED")), true);
    assert.equal(await script("return document.activeElement?.classList.contains('ai-input')"), true);

    // Too long to be read before it is approved: it can only be denied.
    const long = await ask("echo " + "a\u2800".repeat(60_000) + "; touch TOO_LONG");
    await waitFor(dialogShown, "the dialog of the long command");
    const state = await script(`return { allow: document.querySelector(".shell-confirm-btn.toolbar-btn-accent").disabled,
      note: document.querySelector(".shell-confirm-scrolls")?.textContent }`);
    assert.deepEqual(state, { allow: true, note: "The command is too long to be shown whole (120021 characters): it can only be denied" });
    await captureDisplay("consent-too-long");
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    assert.equal(await finished(long), "Command denied by user.");
    assert.equal(existsSync(path.join(ws, "TOO_LONG")), false);
  });

  it("fits the smallest window with its marker and both buttons", async () => {
    const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--pid", String(await appProcess(app.home)), "--name", "^Quirel$"]);
    await run("xdotool", ["windowsize", stdout.trim().split("\n")[0], "680", "480"]);
    await waitFor(async () => (await script("return window.innerWidth")) <= 680, "the narrow window");
    for (const theme of THEMES) {
      await chooseTheme(app.driver, theme);
      const lines = Array.from({ length: 30 }, (_, i) => `echo ${i}`).join("\n");
      const turn = await ask(lines + "\u3000".repeat(1500) + "; touch PWN");
      await waitFor(dialogShown, "the dialog in the small window");
      const fits = await script(`const box = document.querySelector("[role=dialog]").getBoundingClientRect();
        const allow = document.querySelector(".shell-confirm-btn.toolbar-btn-accent").getBoundingClientRect();
        return box.top >= 0 && box.bottom <= window.innerHeight && allow.bottom <= window.innerHeight && allow.right <= window.innerWidth;`);
      assert.equal(fits, true);
      assert.equal(await focused(), "Deny");
      await captureDisplay(`consent-small-${theme.toLowerCase()}`);
      await app.driver.actions().sendKeys(Key.ESCAPE).perform();
      assert.equal(await finished(turn), "Command denied by user.");
    }
  });
});
