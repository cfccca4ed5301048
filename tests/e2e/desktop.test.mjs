// The app installed for a Linux desktop: the file manager's way of opening a
// Markdown file (the MIME default, `gio open`) reaches the installed binary,
// and a second file goes to the window already running.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { mkdir, mkdtemp, readFile, readdir, readlink, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { promisify } from "node:util";
import { By } from "selenium-webdriver";
import { appBinary, startApp, startBus, waitFor } from "./harness.mjs";
import { captureDisplay } from "./screenshot.mjs";

const run = promisify(execFile);
const REPO = path.resolve(import.meta.dirname, "../..");

// The running processes of `binary`, with their arguments.
async function processesOf(binary) {
  const found = [];
  for (const pid of await readdir("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    if ((await readlink(`/proc/${pid}/exe`).catch(() => "")) !== binary) continue;
    const cmdline = await readFile(`/proc/${pid}/cmdline`, "utf8").catch(() => "");
    found.push({ pid: Number(pid), args: cmdline.split("\0").filter(Boolean).slice(1) });
  }
  return found;
}

// Whether an instance of the app holds its name on the session bus.
async function busNameOwned(env) {
  const { stdout } = await run(
    "gdbus",
    ["call", "--session", "-d", "org.freedesktop.DBus", "-o", "/org/freedesktop/DBus", "-m", "org.freedesktop.DBus.NameHasOwner", "com.quirel.markdown"],
    { env },
  );
  return stdout.includes("true");
}

// The first core this process may run on.
function firstAllowedCore() {
  const status = readFileSync("/proc/self/status", "utf8");
  return status.match(/^Cpus_allowed_list:\s*(\d+)/m)[1];
}

// The file manager's open; the app it starts keeps no pipe of ours open.
// With `core`, it and the app it starts run on that core alone.
function gioOpen(file, env, core) {
  const command = core === undefined ? ["gio", "open", file] : ["taskset", "-c", core, "gio", "open", file];
  const gio = spawn(command[0], command.slice(1), { env, stdio: "ignore" });
  return new Promise((resolve, reject) => {
    gio.once("error", reject);
    gio.once("exit", (code) => (code === 0 ? resolve() : reject(new Error(`gio open ${file} exited with ${code}`))));
  });
}

describe("desktop integration", { timeout: 180_000 }, () => {
  let root;
  let home;
  let prefix;
  let installed;
  let desktopEnv;
  let bus;

  before(async () => {
    root = await mkdtemp(path.join(tmpdir(), "quirel-desktop-"));
    home = path.join(root, "home");
    prefix = path.join(home, ".local");
    installed = path.join(prefix, "bin/quirel");
    await mkdir(home, { recursive: true });
    bus = await startBus();
    desktopEnv = {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: path.join(prefix, "share"),
      XDG_CONFIG_HOME: path.join(home, ".config"),
      XDG_DATA_DIRS: "/usr/local/share:/usr/share",
      PATH: `${path.join(prefix, "bin")}:${process.env.PATH}`,
      DBUS_SESSION_BUS_ADDRESS: bus.address,
      NO_AT_BRIDGE: "1",
    };
    await run("bash", [path.join(REPO, "scripts/desktop-install.sh"), "install", prefix, path.dirname(appBinary())], {
      env: desktopEnv,
    });
  });
  after(async () => {
    for (const { pid } of await processesOf(installed)) process.kill(pid, "SIGKILL");
    bus?.stop();
    await rm(root, { recursive: true, force: true });
  });

  it("installs files that the desktop validators accept", async () => {
    await run("desktop-file-validate", [path.join(prefix, "share/applications/com.quirel.markdown.desktop")]);
    await run("appstreamcli", ["validate", "--no-net", "--pedantic", path.join(prefix, "share/metainfo/com.quirel.markdown.metainfo.xml")]);
    for (const size of [16, 32, 48, 128, 256, 512]) {
      const png = await readFile(path.join(prefix, `share/icons/hicolor/${size}x${size}/apps/com.quirel.markdown.png`));
      assert.equal(png.readUInt32BE(16), size, `width of the ${size} px icon`);
    }
  });

  it("is the default application of Markdown files", async () => {
    const { stdout } = await run("xdg-mime", ["query", "default", "text/markdown"], { env: desktopEnv });
    assert.equal(stdout.trim(), "com.quirel.markdown.desktop");
  });

  it("starts the installed binary with the file that gio opens", async () => {
    const notes = path.join(home, "notes.md");
    await writeFile(notes, "# Opened from the file manager\n");
    await gioOpen(notes, desktopEnv);
    const started = await waitFor(async () => (await processesOf(installed))[0], "the installed app");
    assert.deepEqual(started.args, [notes]);
    const { stdout } = await waitFor(
      () => run("xdotool", ["search", "--onlyvisible", "--pid", String(started.pid), "--name", "^Quirel$"]),
      "its window",
    );
    const window = stdout.trim().split("\n")[0];
    assert.ok(window);
    // The window's icon comes from the installed icon theme.
    const icon = await waitFor(async () => {
      const { stdout: property } = await run("xprop", ["-id", window, "_NET_WM_ICON"]);
      return /Icon \(\d+ x \d+\)/.test(property) && property;
    }, "the window icon");
    assert.ok(icon);
    process.kill(started.pid, "SIGTERM");
    await waitFor(async () => (await processesOf(installed)).length === 0, "the app to end");
  });

  it("hands every later opened file to the running window, even from a busy core", async () => {
    // The instance of the test before has left the bus, so this one is the primary.
    await waitFor(async () => !(await busNameOwned(desktopEnv)), "the last instance to leave the bus");
    const app = await startApp({ binary: installed, home, env: desktopEnv });
    // A launch that exits before its call is written loses the file; a busy
    // core beside it makes that the rule, not the exception.
    const core = firstAllowedCore();
    const busy = spawn("taskset", ["-c", core, "sh", "-c", "while :; do :; done"], { stdio: "ignore" });
    try {
      for (let i = 1; i <= 5; i++) {
        const other = path.join(home, `other-${i}.md`);
        await writeFile(other, `# Handed over ${i}\n\nBody text.\n`);
        await gioOpen(other, desktopEnv, core);
        // The handover starts a second process from cold, which on a loaded
        // machine takes a while before it reaches the running window.
        const heading = await waitFor(
          async () => {
            const [h1] = await app.driver.findElements(By.css("article.md-body h1"));
            return h1 && (await h1.getText()) === `Handed over ${i}` && h1;
          },
          `handed-over document ${i}`,
          60_000,
        );
        assert.ok(heading);
      }
      assert.equal((await processesOf(installed)).length, 1, "one instance");
    } finally {
      busy.kill("SIGKILL");
      await app.stop();
    }
  });

  it("uninstalls exactly what it installed", async () => {
    await run("bash", [path.join(REPO, "scripts/desktop-install.sh"), "uninstall", prefix, path.dirname(appBinary())], {
      env: desktopEnv,
    });
    const left = [];
    const walk = async (folder) => {
      for (const entry of await readdir(folder, { withFileTypes: true })) {
        const full = path.join(folder, entry.name);
        // The app's own data, made by running it, is not the install's to remove.
        if (entry.isDirectory()) {
          if (full !== path.join(prefix, "share/com.quirel.markdown")) await walk(full);
        }
        else if (entry.name.includes("quirel")) left.push(full);
      }
    };
    await walk(prefix);
    assert.deepEqual(left, []);
  });

  it("packs the same files into a .deb that depends on real Debian packages", { timeout: 150_000 }, async () => {
    const buildDir = path.dirname(appBinary());
    await run("cpack", ["-G", "DEB"], { cwd: buildDir });
    const deb = path.join(buildDir, "quirel_2.8.3_amd64.deb");
    const { stdout: listing } = await run("dpkg-deb", ["-c", deb]);
    for (const file of [
      "./usr/bin/quirel",
      "./usr/share/applications/com.quirel.markdown.desktop",
      "./usr/share/metainfo/com.quirel.markdown.metainfo.xml",
      "./usr/share/icons/hicolor/scalable/apps/com.quirel.markdown.svg",
      "./usr/share/icons/hicolor/256x256/apps/com.quirel.markdown.png",
    ]) {
      assert.match(listing, new RegExp(` ${file.replaceAll(".", "\\.")}\n`), file);
    }
    const { stdout: depends } = await run("dpkg-deb", ["-f", deb, "Depends"]);
    const names = depends.split(",").map((item) => item.trim().split(/[\s(]/)[0]);
    assert.ok(names.includes("libwebkit2gtk-4.1-0"), depends);
    // Loaded on the first request rather than linked, so named by hand.
    assert.ok(names.includes("libcurl4"), depends);
    // Every name is a package Debian knows.
    await run("apt-cache", ["show", ...names]);
  });
});

// A drag from another program's window onto the app, as from a file manager:
// a small GTK window of our own offers the files as "text/uri-list", and
// xdotool moves the real pointer from it onto the app.
describe("files dragged from another program", { timeout: 120_000 }, () => {
  let root;
  let app;
  let source;
  const pointer = (...steps) => run("xdotool", steps.flat().map(String));
  const shows = (selector) => app.driver.executeScript("return document.querySelector(arguments[0]) !== null", selector);

  // Moves the pressed pointer from the source's middle to `to` in small steps,
  // as a hand does, so that both sides see the drag pass.
  async function dragFromSource(to, release) {
    const [x, y] = [SOURCE_AT[0] + 80, SOURCE_AT[1] + 80];
    await pointer("mousemove", x, y);
    await pointer("mousedown", 1);
    for (let step = 1; step <= 20; step++) {
      await pointer("mousemove", Math.round(x + ((to[0] - x) * step) / 20), Math.round(y + ((to[1] - y) * step) / 20));
      await new Promise((resolve) => setTimeout(resolve, 40));
    }
    await release();
  }

  const SOURCE_AT = [1110, 730];

  before(async () => {
    root = await mkdtemp(path.join(tmpdir(), "quirel-drop-"));
    const program = path.join(root, "drag-source");
    const { stdout: flags } = await run("pkg-config", ["--cflags", "--libs", "gtk+-3.0"]);
    await run("cc", ["-o", program, path.join(REPO, "tests/e2e/drag_source.c"), ...flags.trim().split(/\s+/)]);
    const docs = path.join(root, "docs 文档");
    await mkdir(docs);
    await writeFile(path.join(docs, "dropped notes.md"), "# Dropped heading\n\nFrom the file manager.\n");
    await writeFile(path.join(docs, "second.md"), "# Second\n");
    app = await startApp({ home: path.join(root, "home") });
    source = spawn(program, [...SOURCE_AT, path.join(docs, "dropped notes.md"), path.join(docs, "second.md")], { stdio: "ignore" });
    await waitFor(async () => {
      const found = await run("xdotool", ["search", "--onlyvisible", "--name", "^Drag source$"]).catch(() => null);
      return Boolean(found?.stdout.trim());
    }, "the source window");
  });
  after(async () => {
    source?.kill();
    await app?.stop();
    if (root) await rm(root, { recursive: true, force: true });
  });

  it("opens the first dropped file read-only, and the overlay goes", async () => {
    await dragFromSource([550, 360], async () => {
      await waitFor(() => shows(".drag-overlay"), "the drop overlay");
      await pointer("mouseup", 1);
    });
    await waitFor(
      () => app.driver.executeScript("return document.querySelector('article.md-body h1')?.textContent === 'Dropped heading'"),
      "the dropped document",
    );
    await waitFor(() => app.driver.executeScript("return document.body.innerText.includes('Opened: dropped notes.md (read-only)')"), "the toast");
    await waitFor(async () => !(await shows(".drag-overlay")), "the overlay gone");
    await captureDisplay("dropped-document");
  });

  it("takes the overlay away when the drag leaves the window without a drop", async () => {
    await dragFromSource([550, 360], async () => {
      await waitFor(() => shows(".drag-overlay"), "the drop overlay");
      // Back onto the source, released there.
      for (const [x, y] of [[900, 600], [1150, 780], [SOURCE_AT[0] + 80, SOURCE_AT[1] + 80]]) await pointer("mousemove", x, y);
      await waitFor(async () => !(await shows(".drag-overlay")), "the overlay gone once the drag left");
      await pointer("mouseup", 1);
    });
    assert.equal(
      await app.driver.executeScript("return document.querySelector('article.md-body h1')?.textContent"),
      "Dropped heading",
    );
  });
});
