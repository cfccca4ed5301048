// The assistant's workspace tools in the real window, against a
// chat-completions stand-in on 127.0.0.1 that plays a model: one turn asks
// to find and fix a value, and the model lists, greps, reads, edits and
// compares files of the open workspace, writes a report and opens it, which
// the interface shows as the current document.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readFile, realpath, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { Key } from "selenium-webdriver";
import { chatInput, openAssistantPanel, startApp, waitFor } from "./harness.mjs";
import { homeWithAiSettings, startModelService } from "./model_service.mjs";

const MODEL = "tool-model";
const REPORT = "# Report\n\nThe answer is now 42.\n";

// The model's calls, one a round, chosen by how many tool results the
// conversation already holds; then the closing answer.
const CALLS = [
  ["list_directory", { path: "." }],
  ["grep_files", { dir: ".", pattern: "return 41", file_pattern: "*.py" }],
  ["read_file", { path: "src/calc.py" }],
  ["edit_file", { path: "src/calc.py", edits: [{ action: "replace", line_start: 2, line_end: 2, content: "    return 42" }] }],
  ["diff_files", { path_a: "src/calc_before.py", path_b: "src/calc.py" }],
  ["write_file", { path: "report.md", content: REPORT }],
  ["open_file", { path: "report.md" }],
];

// The model's next call, or its closing answer.
const nextCall = (json) => {
  const round = json.messages.filter((m) => m.role === "tool").length;
  return round >= CALLS.length ? "Fixed: the answer is 42." : { call: CALLS[round], id: `call_${round}` };
};

describe("the assistant's workspace tools", { timeout: 120_000 }, () => {
  let root;
  let ws;
  let service;
  let app;

  before(async () => {
    root = await realpath(await mkdtemp(path.join(tmpdir(), "quirel-tools-")));
    ws = path.join(root, "ws");
    await mkdir(path.join(ws, "src"), { recursive: true });
    await writeFile(path.join(ws, "notes.md"), "# Notes\n\nNothing yet.\n");
    await writeFile(path.join(ws, "src/calc.py"), "def answer():\n    return 41\n");
    await writeFile(path.join(ws, "src/calc_before.py"), "def answer():\n    return 41\n");
    service = await startModelService(nextCall);
    const url = service.url;
    const home = await homeWithAiSettings(root, {
      api_url: url, api_key: "sk-tools", model: MODEL, temperature: 0.2, max_tokens: 1024, provider_keys: { [url]: "sk-tools" },
    });
    app = await startApp({ home, args: [ws] });
  });
  after(async () => {
    await app?.stop();
    service?.close();
    if (root) await rm(root, { recursive: true, force: true });
  });

  it("lists, greps, reads, edits and compares files, then opens the report it wrote", async () => {
    const { driver } = app;
    await openAssistantPanel(driver);
    const input = await chatInput(driver);
    await input.sendKeys("Find where the answer is defined and make it 42", Key.ENTER);
    await waitFor(
      async () => (await driver.executeScript("return [...document.querySelectorAll('.ai-bubble-assistant')].map((b) => b.textContent)")).some((t) => t.includes("Fixed: the answer is 42.")),
      "the closing answer",
      60_000,
    );

    const last = service.streamed().at(-1).json;
    const offered = last.tools.map((tool) => tool.function.name);
    for (const [name] of CALLS) assert.ok(offered.includes(name), `${name} is offered to the model`);
    const results = last.messages.filter((m) => m.role === "tool").map((m) => m.content);
    assert.equal(results.length, CALLS.length);
    assert.equal(results[0], "src/\nnotes.md");
    assert.deepEqual(results[1].split("\n").sort(), ["src/calc.py:2:     return 41", "src/calc_before.py:2:     return 41"]);
    assert.equal(results[2], "def answer():\n    return 41\n");
    assert.equal(results[3], `File edited: ${ws}/src/calc.py (2 -> 2 lines)\nReplaced lines 2-2 (1 lines -> 1 lines)`);
    assert.equal(results[4], `--- ${ws}/src/calc_before.py\n+++ ${ws}/src/calc.py\n@@ -1,2 +1,2 @@\n def answer():\n-    return 41\n+    return 42\n`);
    assert.equal(results[5], `File written: ${ws}/report.md (${Buffer.byteLength(REPORT)} bytes)`);
    assert.equal(results[6], `Opened file: ${ws}/report.md`);

    assert.equal(await readFile(path.join(ws, "src/calc.py"), "utf8"), "def answer():\n    return 42\n");
    assert.equal(await readFile(path.join(ws, "report.md"), "utf8"), REPORT);

    // The open request made the report the document on show.
    await waitFor(
      async () => (await driver.executeScript("return document.querySelector('article.md-body')?.textContent ?? ''")).includes("The answer is now 42."),
      "the report as the open document",
    );
    const names = await driver.executeScript("return [...document.querySelectorAll('.ai-tool-name')].map((n) => n.textContent)");
    for (const [name] of CALLS) assert.ok(names.includes(name), `a tool card for ${name}`);
  });
});
