// Memory over many different documents in the real window: opening them one
// by one through the tree and resting on a small one gives the memory back,
// and the window keeps answering.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp, waitFor } from "./harness.mjs";
import { openFromTree, smallestMarkdown, writeManyDocuments } from "./manyDocuments.mjs";
import { answerTime, appMemory } from "./memory.mjs";

// Fewer than a long session reads, so that the suite stays short.
const DOCUMENTS = 50;
// The app's memory (PSS over all its processes) after rest, against the
// memory it had with the workspace open and nothing read yet.
const RESTED_BOUND = 1.5;
const REST_TIMEOUT_MS = 30_000;

describe("memory over many documents", () => {
  let root;
  let app;
  let documents;

  before(async () => {
    root = await mkdtemp(path.join(tmpdir(), "quirel-memory-docs-"));
    const workspace = path.join(root, "workspace");
    documents = await writeManyDocuments(workspace, DOCUMENTS);
    app = await startApp({ args: [workspace], home: path.join(root, "home") });
    await waitFor(() => app.driver.executeScript("return document.querySelector('.sidebar-item') !== null"), "the tree");
    await app.driver.manage().setTimeouts({ script: 60_000 });
  });

  after(async () => {
    await app?.stop();
    await rm(root, { recursive: true, force: true });
  });

  it("gives back what the documents took once it rests on a small one, and keeps answering", async () => {
    const start = (await appMemory(app.home)).pss;
    for (const entry of documents) await openFromTree(app.driver, entry);
    const opened = (await appMemory(app.home)).pss;
    await openFromTree(app.driver, smallestMarkdown(documents));

    let rested = opened;
    await waitFor(
      async () => {
        rested = (await appMemory(app.home)).pss;
        return rested <= RESTED_BOUND * start;
      },
      "the memory to go back",
      REST_TIMEOUT_MS,
    ).catch(() => {});
    const figures = `start ${Math.round(start)} MiB, after ${DOCUMENTS} documents ${Math.round(opened)} MiB, rested ${Math.round(rested)} MiB`;
    assert.ok(rested <= RESTED_BOUND * start, figures);
    assert.ok((await answerTime(app)) < 2000, "the window answers within 2 s");
  });
});
