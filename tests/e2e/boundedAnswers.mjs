// Model answers that ask the tools for more than any task needs, and the
// measures of the window while it handles them; shared by the end-to-end
// test and the benchmark (bench/bounded_answers.mjs).
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { Key } from "selenium-webdriver";
import { chatInput, waitFor } from "./harness.mjs";
import { appMemory } from "./memory.mjs";
import { homeWithAiSettings, startModelService } from "./model_service.mjs";

const MIB = 1024 * 1024;
const PIECE = 256 * 1024;
const sse = (chunk) => `data: ${JSON.stringify(chunk)}\n\n`;
const piece = (index, id, name, args) =>
  sse({ choices: [{ delta: { tool_calls: [{ index, ...(id ? { id, type: "function" } : {}), function: { ...(name ? { name } : {}), arguments: args } }] } }] });
const finish = sse({ choices: [{ delta: {}, finish_reason: "tool_calls" }] });

// One write_file call whose arguments are `bytes` long, in pieces the line
// buffer takes.
async function* oneLargeCall(bytes) {
  const head = '{"path":"large.md","content":"';
  yield piece(0, "call_large", "write_file", head);
  const filler = "x".repeat(PIECE);
  for (let sent = head.length; sent < bytes - 2; sent += PIECE) yield piece(0, null, null, filler);
  yield piece(0, null, null, '"}') + finish;
}

// `count` read_file calls in one answer.
async function* manyCalls(count) {
  let batch = "";
  for (let i = 0; i < count; i++) {
    batch += piece(i, `call_many_${i}`, "read_file", '{"path":"notes.md"}');
    if (batch.length > PIECE) {
      yield batch;
      batch = "";
    }
  }
  yield batch + finish;
}

// The three answers, by the user message that asks for each.
export const HOSTILE_ANSWERS = {
  "15 MiB of arguments": () => oneLargeCall(15 * MIB),
  "10000 calls": () => manyCalls(10_000),
  "2 MiB of arguments": () => oneLargeCall(2 * MIB),
};

// A model that gives the answer its user message names, and a closing text
// once the tool results come back.
export async function hostileModel() {
  return startModelService((json) => {
    const last = json.messages.at(-1);
    const asked = json.messages.filter((m) => m.role === "user").at(-1)?.content ?? "";
    if (last.role !== "user" || !HOSTILE_ANSWERS[asked]) return `handled: ${asked}`;
    return { stream: HOSTILE_ANSWERS[asked]() };
  });
}

export async function hostileHome(root, service) {
  const ws = path.join(root, "ws");
  await mkdir(ws, { recursive: true });
  await writeFile(path.join(ws, "notes.md"), "# Notes\n");
  const home = await homeWithAiSettings(root, {
    api_url: service.url, api_key: "sk-bounded", model: "m", temperature: 0.2, max_tokens: 1024, provider_keys: {},
  });
  return { home, ws };
}

// WebDriver round trips one every `everyMs` until stopped: the longest wait
// for one, and the app's largest memory (PSS of host and web processes).
export function watchWindow(app, home, everyMs = 200) {
  let running = true;
  const figures = { longestMs: 0, trips: 0, peakMiB: 0 };
  const loop = (async () => {
    while (running) {
      const started = performance.now();
      await app.driver.executeScript("return 1");
      figures.longestMs = Math.max(figures.longestMs, performance.now() - started);
      figures.trips++;
      figures.peakMiB = Math.max(figures.peakMiB, (await appMemory(home)).pss);
      const left = everyMs - (performance.now() - started);
      if (left > 0) await new Promise((resolve) => setTimeout(resolve, left));
    }
  })();
  return {
    figures,
    stop: async () => {
      running = false;
      await loop;
      return figures;
    },
  };
}

// Sends each hostile answer's message in turn and waits for the turn to end
// with the model's closing text on screen.
export async function sendHostileAnswers(app, timeoutMs = 120_000) {
  for (const asked of Object.keys(HOSTILE_ANSWERS)) {
    await (await chatInput(app.driver)).sendKeys(asked, Key.ENTER);
    await waitFor(
      () =>
        app.driver.executeScript(
          "return [...document.querySelectorAll('.ai-bubble-assistant')].some((b) => b.textContent.includes(arguments[0])) && document.querySelector('.ai-send-btn') !== null",
          `handled: ${asked}`,
        ),
      `the end of the turn "${asked}"`,
      timeoutMs,
    );
  }
}
