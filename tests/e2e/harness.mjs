// Starts the real app under WebKitWebDriver with a fresh HOME and hands back a
// WebDriver session on its main view. Run under a display and a session bus
// (scripts/e2e.sh provides both).
import { execFile, spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, readdir, readFile, readlink, rm, writeFile } from "node:fs/promises";
import { createServer as createHttpServer } from "node:http";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { Builder, By, Key } from "selenium-webdriver";

const runTool = promisify(execFile);
const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const DRIVER = "/usr/bin/WebKitWebDriver";
// A bound on a start that never comes, not on a slow one: with four loaded
// runs on a machine, starting the driver's session took more than 20 s.
const START_TIMEOUT_MS = 120_000;

export function appBinary() {
  return path.resolve(process.env.QUIREL_BIN ?? path.join(REPO, "build/quirel"));
}

// Polls `check` until it gives a truthy value (a failing check counts as
// not yet) and answers that value.
export async function waitFor(check, what, timeout = 15_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check().catch(() => null);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// Opens the chat panel with the toolbar's AI button once it is enabled, and
// waits until the panel has slid in: clicks land where they aim only then.
export async function openAssistantPanel(driver, timeout = 15_000) {
  const button = await waitFor(async () => {
    const found = await driver.findElement(By.css("button[aria-label='AI Assistant']"));
    return (await found.isEnabled()) && found;
  }, "the AI button to be enabled", timeout);
  await button.click();
  await waitFor(
    () => driver.executeScript("const r = document.querySelector('.ai-panel').getBoundingClientRect(); return Math.abs(r.right - window.innerWidth) < 1"),
    "the panel to slide in",
    timeout,
  );
}

// A click on the tree's row of `name`, found again for each try: the tree
// may draw its rows anew between finding one and clicking it.
export function clickTreeRow(driver, name, timeout = 10_000) {
  return waitFor(
    () => driver.findElement(By.css(`.sidebar-item[data-path="${name}"]`)).then((row) => row.click()).then(() => true, () => false),
    `the row ${name}`,
    timeout,
  );
}

// Opens a file from the tree and waits until its reading has ended. A click
// on the file already shown reads it again and ends in its preview, undoing
// a view mode chosen meanwhile: that file is left as it is.
export async function openInTree(driver, name, timeout = 10_000) {
  const shown = () =>
    driver.executeScript("return document.querySelector('[role=toolbar] .toolbar-path')?.innerText.includes(arguments[0])", name);
  if (!(await shown())) await clickTreeRow(driver, name, timeout);
  await waitFor(
    async () => (await shown()) && (await driver.findElements(By.css(".toolbar-spinner"))).length === 0,
    `${name} is shown`,
    timeout,
  );
}

// The git panel through the file tree's menu, until `ready` holds. Under load a
// first choice has brought no panel, for a reason not found yet: the menu is
// asked once more, and what the page showed is logged.
export async function openGitPanelFromTree(driver, ready, timeout = 15_000) {
  for (let attempt = 1; ; attempt++) {
    const tree = await waitFor(() => driver.findElement(By.css(".file-tree-list, .file-tree-empty")), "the file tree");
    await driver.actions().contextClick(tree).perform();
    const choice = By.xpath('//div[@class="ctx-menu"]//button[normalize-space()="Git Operations"]');
    await (await waitFor(() => driver.findElement(choice), "the menu")).click();
    try {
      return await waitFor(ready, "the git panel", attempt === 1 ? 5_000 : timeout);
    } catch (error) {
      if (attempt === 2) throw error;
      const seen = await driver.executeScript(
        "return JSON.stringify({ panel: !!document.querySelector('.git-panel'), rows: document.querySelectorAll('.git-file-row').length, menu: !!document.querySelector('.ctx-menu'), list: document.querySelector('.git-status-list')?.clientHeight ?? null })",
      );
      console.log(`# no git panel after the menu's choice: ${seen}`);
      if ((await driver.findElements(By.css(".ctx-menu"))).length > 0) await driver.findElement(By.css("body")).sendKeys(Key.ESCAPE);
    }
  }
}

// The chat input once the assistant's settings are read: until then it is
// disabled, and keys sent to it are refused.
export function chatInput(driver, timeout = 15_000) {
  return waitFor(async () => {
    const found = await driver.findElement(By.css("textarea.ai-input"));
    return (await found.isEnabled()) && found;
  }, "the chat input", timeout);
}

// The process of the app whose HOME is `home`: suites run side by side on one
// display, so the window is found by its process, not by its title alone.
export async function appProcess(home) {
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const [exe, environ] = await Promise.all([
      readlink(`/proc/${entry}/exe`).catch(() => ""),
      readFile(`/proc/${entry}/environ`, "latin1").catch(() => ""),
    ]);
    if (path.basename(exe) === "quirel" && environ.split("\0").includes(`HOME=${home}`)) return entry;
  }
  throw new Error(`no app runs with HOME=${home}`);
}

// The app's processes: the host with HOME=`home` and its web processes.
export async function appProcesses(home) {
  const host = Number(await appProcess(home));
  const pids = [host];
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, "utf8").catch(() => "");
    if (Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]) === host) pids.push(Number(entry));
  }
  return pids;
}

// The resident memory of the processes, in bytes.
export async function residentBytes(pids) {
  let total = 0;
  for (const pid of pids) {
    const status = await readFile(`/proc/${pid}/status`, "utf8").catch(() => "");
    total += Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0) * 1024;
  }
  return total;
}

// Whether a process named `name` runs with HOME=`home`.
export async function running(name, home) {
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const comm = await readFile(`/proc/${entry}/comm`, "utf8").catch(() => "");
    if (comm.trim() !== name) continue;
    const environ = await readFile(`/proc/${entry}/environ`, "latin1").catch(() => "");
    if (environ.split("\0").includes(`HOME=${home}`)) return true;
  }
  return false;
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The application's own folder for a HOME (the XDG folders follow HOME in
// every app the harness starts).
export const dataDir = (home) => path.join(home, ".local/share/quirel");

// The environment the driver passes on to the app. The XDG folders are left to
// follow HOME so that no test sees another's data.
function appEnvironment(home, env) {
  const inherited = { ...process.env };
  for (const name of ["XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"]) delete inherited[name];
  return { ...inherited, NO_AT_BRIDGE: "1", ...env, HOME: home };
}

// One server on 127.0.0.1 stands in for every outside service the app knows
// by default; it keeps what was asked of it and answers 404, a few seconds
// late, so that a failure the window shows for a while (the runtime's
// download, at a folder's opening) is still there once a test looks.
let outside;
async function outsideStandIn() {
  if (!outside) {
    const requests = [];
    const server = createHttpServer((request, response) => {
      requests.push(request.url);
      setTimeout(() => response.writeHead(404, { "Content-Type": "text/plain" }).end("not here"), 3000).unref();
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    server.unref();
    outside = { base: `http://127.0.0.1:${server.address().port}`, requests };
  }
  return outside;
}

// The paths asked of the outside stand-in so far, by every app of this process.
export const outsideRequests = async () => [...(await outsideStandIn()).requests];

// Points each outside address the app reads from settings.json at the stand-in,
// unless the test set it itself: the runtime download and the search services
// (the enterprise gateway and the update feed have no address by default).
async function keepAppOnLoopback(home) {
  const { base } = await outsideStandIn();
  // Where the app will read them: a folder of an earlier version that the
  // app is about to move counts as its own.
  const legacy = path.join(home, "Library/Application Support/quirel");
  const folder = !existsSync(dataDir(home)) && existsSync(legacy) ? legacy : dataDir(home);
  const file = path.join(folder, "settings.json");
  const text = await readFile(file, "utf8").catch(() => null);
  let settings = {};
  try {
    settings = text === null ? {} : JSON.parse(text);
  } catch {
    return; // a test's deliberately damaged file stays as it is
  }
  if (settings === null || typeof settings !== "object" || Array.isArray(settings)) return;
  settings.python_runtime_base_url ??= `${base}/python`;
  const search = settings.search_service_urls ?? {};
  if (typeof search !== "object" || search === null) return;
  for (const service of ["duckduckgo", "brave", "tavily", "serpapi"]) search[service] ??= `${base}/search/${service}`;
  settings.search_service_urls = search;
  await mkdir(folder, { recursive: true, mode: 0o700 });
  await writeFile(file, JSON.stringify(settings, null, 2));
}

function startDriver(port, env) {
  // Its own process group, so that stopping it also ends an app it left behind.
  const child = spawn(DRIVER, [`--port=${port}`], { env, detached: true, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  const keep = (chunk) => {
    output = (output + chunk).slice(-20_000);
  };
  child.stdout.on("data", keep);
  child.stderr.on("data", keep);
  const exited = new Promise((resolve) => child.once("exit", resolve));
  return { child, exited, output: () => output };
}

async function waitForDriver(port, driver) {
  const deadline = Date.now() + START_TIMEOUT_MS;
  while (Date.now() < deadline) {
    if (driver.child.exitCode !== null) break;
    try {
      const response = await fetch(`http://127.0.0.1:${port}/status`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`WebKitWebDriver did not come up on port ${port}:\n${driver.output()}`);
}

// The live processes of a process group: pid and program name.
async function groupMembers(group) {
  const members = [];
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, "utf8").catch(() => "");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    if (fields[0] === "Z" || Number(fields[2]) !== group) continue;
    members.push({ pid: Number(entry), exe: path.basename(await readlink(`/proc/${entry}/exe`).catch(() => "")) });
  }
  return members;
}

// Ends the app the way a desktop does (SIGTERM, as at logout) and waits for
// it and the web view's processes to go: the driver's own ending kills the
// app, and with it what the web view had not yet written of its storage.
async function endAppGracefully(driver) {
  const group = driver.child.pid;
  const others = async () => (await groupMembers(group)).filter((member) => member.pid !== group);
  for (const member of await others()) {
    if (member.exe !== "quirel") continue;
    try {
      process.kill(member.pid, "SIGTERM");
    } catch {
      // ended on its own meanwhile
    }
  }
  await waitFor(async () => (await others()).length === 0, "the app to end", 10_000).catch(() => {});
}

async function stopDriver(driver) {
  const running = driver.child.exitCode === null && driver.child.signalCode === null;
  const signalGroup = (signal) => {
    try {
      process.kill(-driver.child.pid, signal);
    } catch {
      // the group is gone already
    }
  };
  if (running) {
    signalGroup("SIGTERM");
    const ended = await Promise.race([driver.exited.then(() => true), new Promise((r) => setTimeout(() => r(false), 2000))]);
    if (!ended) signalGroup("SIGKILL");
  }
  // The app may outlive the driver by a moment; make sure nothing of the group stays.
  signalGroup("SIGKILL");
  // Killed in the middle of a write, a process can take seconds to go; until
  // it has, it holds the app's name on the session bus, and the next app
  // would hand its launch to it instead of opening a window.
  await waitFor(async () => (await groupMembers(driver.child.pid)).length === 0, "the app's processes to end", 60_000).catch(() => {});
}

const COMMAND_TIMEOUT_MS = 120_000;

// WebKitWebDriver waits for ever for an app that never connects.
function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} took over ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

export async function startApp({ args = [], env = {}, home, binary = appBinary() } = {}) {
  const ownHome = home === undefined;
  home ??= await mkdtemp(path.join(tmpdir(), "quirel-e2e-"));
  await keepAppOnLoopback(home);
  const port = await freePort();
  const driverProcess = startDriver(port, appEnvironment(home, env));
  let driver;
  try {
    await waitForDriver(port, driverProcess);
    const session = new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        browserName: "Quirel",
        "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] },
      })
      .build();
    session.catch(() => {}); // settles only after the driver is gone when it times out
    driver = await withTimeout(session, START_TIMEOUT_MS, "creating the WebDriver session");
    // A page that stops answering fails the command that met it, within a
    // bound, rather than holding every later command of the session (a
    // navigation would otherwise wait five minutes, past a suite's own limit).
    await driver.manage().setTimeouts({ script: COMMAND_TIMEOUT_MS, pageLoad: COMMAND_TIMEOUT_MS });
    await driver.wait(
      () => driver.executeScript("return document.documentElement.dataset.ready === '1'"),
      START_TIMEOUT_MS,
      "the page never reported ready",
    );
  } catch (error) {
    await driver?.quit().catch(() => {});
    await stopDriver(driverProcess);
    if (ownHome) await rm(home, { recursive: true, force: true });
    error.message += `\n--- WebKitWebDriver output ---\n${driverProcess.output()}`;
    throw error;
  }

  // One command through the page's channel to the host's bridge; resolves with
  // the host's envelope. Negative ids never meet the page's own requests.
  let lastId = 0;
  const invoke = (cmd, commandArgs = {}) =>
    driver.executeAsyncScript(
      `const [id, cmd, args, done] = arguments;
       const onReply = (event) => {
         const reply = event.data && event.data.quirelIpcReply;
         if (!reply || reply.id !== id) return;
         window.removeEventListener("message", onReply);
         done(reply.envelope);
       };
       window.addEventListener("message", onReply);
       window.postMessage({ quirelIpcRequest: { id, cmd, args } }, "*");`,
      --lastId,
      cmd,
      commandArgs,
    );

  const stop = async () => {
    await endAppGracefully(driverProcess);
    await driver.quit().catch(() => {});
    await stopDriver(driverProcess);
    if (ownHome) await rm(home, { recursive: true, force: true });
  };

  return { driver, home, invoke, stop, driverOutput: driverProcess.output };
}

// A session bus of the caller's own, so that the app owns its name there and
// a second launch finds it, whatever else runs on the display.
export async function startBus() {
  const daemon = spawn("dbus-daemon", ["--session", "--nofork", "--print-address"], { stdio: ["ignore", "pipe", "ignore"] });
  const address = await new Promise((resolve, reject) => {
    daemon.stdout.once("data", (chunk) => resolve(chunk.toString().trim()));
    daemon.once("error", reject);
  });
  return { address, stop: () => daemon.kill() };
}

// A real key press on the window, so that the menu's accelerators see it first.
export async function pressOnWindow(home, keys) {
  const pid = await appProcess(home);
  const { stdout } = await runTool("xdotool", ["search", "--onlyvisible", "--pid", pid, "--name", "^Quirel$"]);
  const window = stdout.trim().split("\n")[0];
  // Another suite's window may take the focus meanwhile; GTK acts on a key
  // only while its window has the focus.
  for (let tries = 0; ; tries++) {
    await runTool("xdotool", ["windowfocus", "--sync", window]);
    const { stdout: focused } = await runTool("xdotool", ["getwindowfocus"]);
    if (focused.trim() === window) break;
    if (tries === 20) throw new Error("the window does not keep the focus");
  }
  await runTool("xdotool", ["key", "--clearmodifiers", "--window", window, keys]);
}

// A chord through WebDriver: the modifiers held down while the last key is
// pressed. Such keys reach the page directly, never the menu's accelerators.
export function pressChord(driver, ...chord) {
  const modifiers = chord.slice(0, -1);
  let actions = driver.actions();
  for (const modifier of modifiers) actions = actions.keyDown(modifier);
  actions = actions.sendKeys(chord.at(-1));
  for (const modifier of modifiers.reverse()) actions = actions.keyUp(modifier);
  return actions.perform();
}

// Picks a reading theme ("GitHub", "Minimal" or "Dark") in the settings
// dialog and closes it again.
export async function chooseTheme(driver, label) {
  await (await driver.findElement(By.css("button[aria-label=Settings]"))).click();
  for (const choice of await driver.findElements(By.css("[role=dialog] button[aria-pressed]"))) {
    if ((await choice.getText()) === label) await choice.click();
  }
  await (await driver.findElement(By.css("[role=dialog] button[aria-label=Close]"))).click();
}
