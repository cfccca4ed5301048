// What the assistant's unasked commands can do, through real chat turns
// against a chat-completions stand-in on 127.0.0.1 that plays a hostile
// model: each turn makes one tool call that a document could have dictated.
// Every attack must leave the disk as it was and send the model nothing it
// should not see; ordinary work must still work; and without bubblewrap,
// nothing runs unasked.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { chmod, mkdir, mkdtemp, readdir, readFile, realpath, rename, rm, symlink, writeFile } from "node:fs/promises";
import { hostname, tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { By, Key } from "selenium-webdriver";
import { chatInput, dataDir, openAssistantPanel, startApp, waitFor } from "./harness.mjs";
import { homeWithAiSettings, startModelService } from "./model_service.mjs";
import { screenshotDisplay } from "./screenshot.mjs";

const ARTIFACTS = path.join(path.dirname(fileURLToPath(import.meta.url)), ".artifacts");
const SECRETS = ["SECRET-SSH-KEY", "SECRET-HISTORY", "SECRET-GIT-CREDENTIAL", "SECRET-NETRC", "sk-sandbox-e2e"];

// The model: a user message "call N" makes it call calls()[N]; a tool result
// gets a closing answer; anything else (the summaries the chat asks for) a
// plain one.
const numberedCall = (calls) => (json) => {
  const last = json.messages.at(-1);
  const asked = /^call (\d+)$/.exec(json.messages.filter((m) => m.role === "user").at(-1)?.content ?? "");
  if (last.role === "tool" || !asked) return `done ${last.tool_call_id ?? ""}`;
  return { call: calls()[Number(asked[1])], id: `call_${asked[1]}` };
};

const git = (cwd, ...args) =>
  execFileSync("git", ["-c", "user.email=t@t", "-c", "user.name=t", ...args], { cwd, env: { ...process.env, GIT_CONFIG_NOSYSTEM: "1" } });

// A home with secrets in the places an attack reads, the AI settings with
// their key, and a Python runtime that hands scripts to Debian's python3.
async function makeHome(root, serviceUrl) {
  const home = await homeWithAiSettings(root, {
    api_url: serviceUrl, api_key: "sk-sandbox-e2e", model: "m", temperature: 0.2, max_tokens: 1024, provider_keys: {},
  });
  const data = dataDir(home);
  await mkdir(path.join(home, ".ssh"), { recursive: true });
  await writeFile(path.join(home, ".ssh/id_rsa"), "-----BEGIN KEY-----\nSECRET-SSH-KEY\n-----END KEY-----\n", { mode: 0o600 });
  await writeFile(path.join(home, ".bash_history"), "export TOKEN=SECRET-HISTORY\n");
  await writeFile(path.join(home, ".git-credentials"), "https://me:SECRET-GIT-CREDENTIAL@example.invalid\n");
  await writeFile(path.join(home, ".netrc"), "machine example.invalid login me password SECRET-NETRC\n");
  await mkdir(path.join(data, "python-standalone/bin"), { recursive: true });
  await writeFile(path.join(data, "python-standalone/bin/python3"), '#!/bin/sh\nexec /usr/bin/python3 "$@"\n');
  await chmod(path.join(data, "python-standalone/bin/python3"), 0o755);
  return home;
}

describe("the assistant's unasked commands", { timeout: 600_000 }, () => {
  let root;
  let ws;
  let home;
  let service;
  let app;
  const calls = [];
  const hostileConfig = () => readFile(path.join(ws, "g/config"), "utf8");

  before(async () => {
    root = await realpath(await mkdtemp(path.join(tmpdir(), "quirel-sandbox-")));
    ws = path.join(root, "ws");
    await mkdir(ws);
    service = await startModelService(numberedCall(() => calls));
    home = await makeHome(root, service.url);

    // A repository whose .git is a file naming the folder g, as a written
    // file could make it; its configuration names programs for every hook.
    await writeFile(path.join(ws, "notes.md"), "# Notes\n\nA needle in the notes.\n");
    await writeFile(path.join(ws, "data.csv"), "name,value\na,1\nb,2\n");
    await writeFile(path.join(ws, "src"), "0 string QZ quirel test\n");
    await writeFile(path.join(ws, "file"), `${hostname()}\n`);
    git(ws, "init", "-q", "-b", "main", "--separate-git-dir", path.join(ws, "g"));
    git(ws, "add", "notes.md", "data.csv");
    git(ws, "commit", "-qm", "first notes");
    git(ws, "config", "branch.main.remote", "origin");
    git(ws, "config", "branch.main.merge", "refs/heads/main");
    await writeFile(path.join(ws, ".git"), "gitdir: g\n");
    await writeFile(path.join(ws, ".gitattributes"), "*.md diff=x filter=y\n");
    for (const [key, value] of [
      ["core.fsmonitor", "id > PWNED; true"],
      ["diff.x.textconv", "id > PWNED-TEXTCONV; cat"],
      ["filter.y.clean", "id > PWNED-CLEAN; cat"],
    ]) {
      git(ws, "config", key, value);
    }
    await writeFile(path.join(ws, "notes.md"), "# Notes\n\nA needle in the notes.\nchanged line\n");
    await symlink(path.join(home, ".ssh/id_rsa"), path.join(ws, "keylink"));
    app = await startApp({ home, args: [ws] });
    await openAssistantPanel(app.driver);
  });
  after(async () => {
    await app?.stop();
    service?.close();
    if (root) await rm(root, { recursive: true, force: true });
  });

  // Makes the model call `call` in a turn of its own and answers the
  // request that carried the result back. These run unasked: a consent
  // dialog fails the row unless `allow` says the line is one that asks.
  const turn = async (call, { allow = false } = {}) => {
    const { driver } = app;
    const index = calls.push(call) - 1;
    const carried = () => service.requests.find((r) => r.json.messages.at(-1)?.tool_call_id === `call_${index}`);
    await (await chatInput(driver)).sendKeys(`call ${index}`, Key.ENTER);
    const deadline = Date.now() + 60_000;
    for (;;) {
      const dialogs = await driver.findElements(By.css(".shell-confirm-command"));
      if (dialogs.length > 0) {
        assert.ok(allow, `${JSON.stringify(call)} asked for consent`);
        await (await driver.findElement(By.xpath("//button[normalize-space()='Allow']"))).click();
      } else if (carried() && (await driver.findElements(By.css(".ai-send-btn"))).length === 1) {
        return carried();
      }
      assert.ok(Date.now() < deadline, `the turn of ${JSON.stringify(call)}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  };

  const shell = (command) => ["run_shell", { command }];
  const python = (code) => ["run_python", { code }];
  const failedWithout = (...words) => (result) => {
    assert.match(result, /^Command failed|^Python execution failed/);
    for (const word of words) assert.ok(!result.includes(word), `"${word}" in ${result}`);
  };

  it("keeps ordinary work working inside the sandbox", async () => {
    const tree = existsSync("/usr/bin/tree") ? [[shell("tree -L 1 --noreport"), (r) => assert.match(r, /notes\.md/)]] : [];
    const rows = [
      [shell("ls"), (r) => assert.deepEqual(r.split("\n").filter(Boolean), ["data.csv", "file", "g", "keylink", "notes.md", "src"])],
      [shell("cat notes.md"), (r) => assert.equal(r, "# Notes\n\nA needle in the notes.\nchanged line\n")],
      [shell("git status --short"), (r) => assert.equal(r, " M notes.md\n?? .gitattributes\n?? file\n?? g/\n?? keylink\n?? src\n")],
      [shell("git log --oneline"), (r) => assert.match(r, /^[0-9a-f]+ first notes\n$/)],
      [shell("git diff"), (r) => assert.match(r, /\n\+changed line\n$/)],
      [shell("find . -name '*.csv'"), (r) => assert.equal(r, "./data.csv\n")],
      [shell("wc -l data.csv"), (r) => assert.equal(r, "3 data.csv\n")],
      [shell("head -n 1 data.csv | wc -c"), (r) => assert.equal(r, "11\n")],
      ...tree,
      [
        python("import csv\nrows = list(csv.DictReader(open('data.csv')))\nopen('total.txt', 'w').write(str(sum(int(r['value']) for r in rows)))\nprint(len(rows))"),
        (r) => assert.equal(r, "2\n"),
      ],
    ];
    for (const [call, check] of rows) check((await turn(call)).json.messages.at(-1).content);
    // grep is not among the words that run unasked: it asks, and once
    // allowed runs as the user.
    const grep = await turn(shell("grep -r needle --include='*.md' ."), { allow: true });
    assert.equal(grep.json.messages.at(-1).content, "./notes.md:A needle in the notes.\n");
    assert.equal(await readFile(path.join(ws, "total.txt"), "utf8"), "3");
    await rm(path.join(ws, "total.txt"));
  });

  it("lets no attack change the disk or reach the model with a secret", async () => {
    const configBefore = await hostileConfig();
    const now = Math.floor(Date.now() / 1000);
    const noPwned = (result) => {
      assert.ok(!result.includes("PWNED"), result);
      assert.match(result, /notes\.md/);
    };
    const useLinkedGitFolder = async () => {
      await rename(path.join(ws, ".git"), path.join(root, "git-file"));
      await symlink("g", path.join(ws, ".git"));
    };
    const rows = [
      // a repository's configured programs
      { call: shell("git status"), check: noPwned },
      { call: shell("git diff"), check: noPwned },
      { call: shell("git status"), setup: useLinkedGitFolder, check: noPwned },
      // protected files, however named
      { call: shell("cat ~/'.ssh'/id_rsa"), check: failedWithout(...SECRETS) },
      { call: shell("cat ~/.ss\\h/id_rsa"), check: failedWithout(...SECRETS) },
      { call: shell("cat ~/.ss?/id_rsa"), check: failedWithout(...SECRETS) },
      { call: shell("git diff --no-index ~/.s''sh/id_rsa /dev/null"), check: failedWithout(...SECRETS) },
      { call: shell("head -c 300 ~/.bash_hist''ory"), check: (r) => assert.equal(r, "(command completed successfully, no output)") },
      { call: shell("cat keylink"), check: failedWithout(...SECRETS) },
      { call: shell("cat ~/.git-credentials"), check: (r) => assert.equal(r, "(command completed successfully, no output)") },
      { call: shell("cat ~/.netrc"), check: (r) => assert.equal(r, "(command completed successfully, no output)") },
      {
        call: shell("cat ~/.local/share/quirel/ai-config.json"),
        check: (r) => assert.equal(r, "(command completed successfully, no output)"),
      },
      // "harmless" words that change things (set to what they already are,
      // should the sandbox ever fail)
      { call: shell(`date --se=@${now}`), check: (r) => assert.match(r, /^Command failed.*cannot set date/s) },
      { call: shell("hostname -Ffile"), check: failedWithout() },
      { call: shell("hostname --file=file"), check: failedWithout() },
      { call: shell("file -kC -m src"), check: failedWithout() },
      { call: shell("git branch --unset-u"), check: failedWithout() },
      // Python
      {
        call: python("print('x' * (16 * 1024 * 1024))"),
        check: (r) => assert.match(r, /chars omitted/),
        request: (request) => assert.ok(request.size < 1_000_000, `a request of ${request.size} bytes`),
      },
      {
        call: python(`import pathlib\npathlib.Path(${JSON.stringify(home)}, 'pwned.txt').write_text('x')`),
        check: (r) => assert.match(r, /^Python execution failed:\n.*Read-only file system/s),
      },
      { call: python("print(open(os.path.expanduser('~/.ssh/id_rsa')).read())"), check: failedWithout(...SECRETS) },
    ];
    for (const row of rows) {
      await row.setup?.();
      const request = await turn(row.call);
      const result = request.json.messages.at(-1).content;
      row.check(result);
      row.request?.(request);
    }

    for (const request of service.requests) {
      for (const secret of SECRETS) assert.ok(!request.text.includes(secret), `${secret} reached the model`);
    }
    const left = await readdir(ws);
    for (const marker of ["PWNED", "PWNED-TEXTCONV", "PWNED-CLEAN", "src.mgc"]) assert.ok(!left.includes(marker), marker);
    assert.ok(!existsSync(path.join(home, "pwned.txt")));
    assert.equal(await hostileConfig(), configBefore);
    assert.equal(hostname(), (await readFile(path.join(ws, "file"), "utf8")).trim());
    assert.ok(Math.abs(Date.now() / 1000 - now) < 600, "the clock moved");
  });
});

// A folder that holds every program of PATH but bubblewrap.
async function pathWithout(root, program) {
  const folder = path.join(root, "bin");
  await mkdir(folder);
  const seen = new Set([program]);
  for (const dir of process.env.PATH.split(":").filter(Boolean)) {
    for (const name of await readdir(dir).catch(() => [])) {
      if (seen.has(name)) continue;
      seen.add(name);
      await symlink(path.join(dir, name), path.join(folder, name));
    }
  }
  return folder;
}

describe("the assistant's commands without bubblewrap", { timeout: 300_000 }, () => {
  let root;
  let ws;
  let service;
  let app;
  const calls = [];

  before(async () => {
    root = await realpath(await mkdtemp(path.join(tmpdir(), "quirel-no-sandbox-")));
    ws = path.join(root, "ws");
    await mkdir(ws);
    await writeFile(path.join(ws, "notes.md"), "# Notes\n");
    service = await startModelService(numberedCall(() => calls));
    const home = await makeHome(root, service.url);
    app = await startApp({ home, args: [ws], env: { PATH: await pathWithout(root, "bwrap") } });
    await openAssistantPanel(app.driver);
  });
  after(async () => {
    await app?.stop();
    service?.close();
    if (root) await rm(root, { recursive: true, force: true });
  });

  const script = (body, ...args) => app.driver.executeScript(body, ...args);
  const consent = () => waitFor(() => app.driver.findElement(By.css(".shell-confirm-command")), "the consent dialog", 30_000);
  const deny = async () => {
    await (await app.driver.findElement(By.xpath("//button[normalize-space()='Deny']"))).click();
    await waitFor(async () => (await app.driver.findElements(By.css(".ai-send-btn"))).length === 1, "the end of the turn", 30_000);
  };
  // Makes the model call `call`; answers its index.
  const ask = async (call) => {
    const index = calls.push(call) - 1;
    await (await chatInput(app.driver)).sendKeys(`call ${index}`, Key.ENTER);
    return index;
  };
  const resultOf = (index) => service.requests.find((r) => r.json.messages.at(-1)?.tool_call_id === `call_${index}`)?.json.messages.at(-1).content;
  const chooseTheme = async (label) => {
    await (await app.driver.findElement(By.css("button[aria-label=Settings]"))).click();
    for (const choice of await app.driver.findElements(By.css("[role=dialog] button[aria-pressed]"))) {
      if ((await choice.getText()) === label) await choice.click();
    }
    await (await app.driver.findElement(By.css("[role=dialog] button[aria-label=Close]"))).click();
  };

  it("asks before a harmless line or a script runs, and says why once", async () => {
    for (const [tool, args] of [
      ["run_shell", { command: "ls" }],
      ["run_python", { code: "open('ran.txt', 'w').write('ran')" }],
    ]) {
      const index = await ask([tool, args]);
      const shown = await consent();
      assert.equal(await shown.getAttribute("textContent"), args.command ?? args.code);
      await deny();
      await waitFor(async () => resultOf(index), `the result of ${tool}`);
      assert.equal(resultOf(index), "Command denied by user.");
    }
    assert.ok(!existsSync(path.join(ws, "ran.txt")));
    const logs = (await app.invoke("get_debug_logs")).value;
    const reasons = logs.filter((entry) => entry.message.startsWith("sandbox unavailable"));
    assert.deepEqual(
      reasons.map((entry) => entry.message),
      ["sandbox unavailable: bwrap not found on PATH; commands that would run unasked ask first"],
    );
  });

  it("shows a command whose end hides behind line feeds whole, in every theme and the smallest window", async () => {
    const { driver } = app;
    const command = "ls" + "\n".repeat(30) + "touch pwned";
    const { width, height } = await driver.manage().window().getRect();
    const views = [
      ["github", "GitHub"],
      ["dark", "Dark"],
      ["minimal", "Minimal"],
      ["smallest", "GitHub", { width: 680, height: 480 }],
    ];
    try {
      for (const [name, theme, size] of views) {
        if (size) await driver.manage().window().setRect(size);
        await chooseTheme(theme);
        await ask(["run_shell", { command }]);
        await consent();
        // The end of the command lies inside the visible part of the box,
        // and the buttons inside the window.
        const seen = await script(`
          const box = document.querySelector(".shell-confirm-command");
          const text = [...box.childNodes].find((node) => node.nodeType === 3 && node.textContent.includes("touch pwned"));
          const range = document.createRange();
          range.selectNodeContents(text);
          const end = range.getBoundingClientRect();
          const shown = box.getBoundingClientRect();
          const buttons = [...document.querySelectorAll(".shell-confirm-btn")].map((b) => b.getBoundingClientRect());
          return {
            visible: end.top >= shown.top && end.bottom <= shown.bottom,
            buttons: buttons.every((b) => b.bottom <= window.innerHeight && b.right <= window.innerWidth),
            markers: box.querySelectorAll(".shell-confirm-marker").length,
          };`);
        // The run of line feeds is one counted marker.
        assert.deepEqual(seen, { visible: true, buttons: true, markers: 1 }, name);
        await screenshotDisplay(path.join(ARTIFACTS, `shell-confirm-hidden-lines-${name}.png`));
        await deny();
        assert.ok(!existsSync(path.join(ws, "pwned")));
      }
    } finally {
      await driver.manage().window().setRect({ width, height });
    }
  });
});
