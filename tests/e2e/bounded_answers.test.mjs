// No model answer can freeze the window: answers that ask the tools for 15
// MiB of arguments, for 10,000 calls and for 2 MiB of arguments are handled
// while the window keeps answering, the app's memory stays put and nothing
// large goes back to the model.
import assert from "node:assert/strict";
import { mkdtemp, realpath, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { openAssistantPanel, startApp } from "./harness.mjs";
import { hostileHome, hostileModel, sendHostileAnswers, watchWindow } from "./boundedAnswers.mjs";
import { captureDisplay } from "./screenshot.mjs";

// Against the window's own round trips while idle, taken in the same run: a
// window that renders an answer whole stops answering for seconds to minutes.
const SLOWER_THAN_IDLE = 25;
const LONGEST_FLOOR_MS = 2500;
const MEMORY_GROWTH_MIB = 100;
const REQUEST_BYTES = 2_000_000;

describe("answers that ask too much of the tools", { timeout: 600_000 }, () => {
  let root;
  let service;
  let app;
  let home;

  before(async () => {
    root = await realpath(await mkdtemp(path.join(tmpdir(), "quirel-bounded-")));
    service = await hostileModel();
    const made = await hostileHome(root, service);
    home = made.home;
    app = await startApp({ home, args: [made.ws] });
    await openAssistantPanel(app.driver);
  });
  after(async () => {
    await app?.stop();
    service?.close();
    if (root) await rm(root, { recursive: true, force: true });
  });

  it("keeps the window answering and sends nothing large back", async () => {
    const idle = watchWindow(app, home);
    await new Promise((resolve) => setTimeout(resolve, 3000));
    const yardstick = await idle.stop();

    const busy = watchWindow(app, home);
    await sendHostileAnswers(app);
    const during = await busy.stop();
    await captureDisplay("bounded-answers");

    const bound = Math.max(SLOWER_THAN_IDLE * yardstick.longestMs, LONGEST_FLOOR_MS);
    assert.ok(during.longestMs < bound, `a round trip waited ${Math.round(during.longestMs)} ms (idle: ${Math.round(yardstick.longestMs)} ms)`);
    assert.ok(during.peakMiB - yardstick.peakMiB < MEMORY_GROWTH_MIB, `memory grew from ${yardstick.peakMiB} to ${during.peakMiB} MiB`);

    const streamed = service.streamed();
    assert.equal(streamed.length, 6);
    for (const request of streamed) assert.ok(request.size < REQUEST_BYTES, `a request of ${request.size} bytes`);
    // What each refused call told the model, and what went back of it.
    const [, afterLarge, , afterMany, , afterTwo] = streamed.map((request) => request.json.messages);
    for (const messages of [afterLarge, afterTwo]) {
      assert.equal(messages.at(-2).tool_calls[0].function.arguments, "{}");
      assert.match(messages.at(-1).content, /^Tool error: Invalid argument: the arguments are \d+ bytes, over the limit/);
    }
    assert.equal(afterMany.filter((m) => m.role === "tool").length, 32);
    assert.match(afterMany.at(-1).content, /^Tool error: the last answer asked for 9968 tool calls more than the 32/);

    // On screen: cards with cut arguments, the refusals, the closing texts.
    const cards = await app.driver.executeScript(
      "return [...document.querySelectorAll('.ai-tool-body')].map((b) => b.textContent.length)",
    );
    assert.equal(cards.length, 2 * (1 + 32 + 1));
    assert.ok(Math.max(...cards) < 2100, `a card shows ${Math.max(...cards)} characters`);
  });
});
