import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DOCUMENT_TIME_LIMIT_MS, DocumentRefused } from "./documentWorker";
import { readWorkbook } from "./workbook";

// A worker that answers with `reply`, or never when it is undefined.
function fakeWorker(reply?: unknown) {
  const made: { terminated: boolean }[] = [];
  class FakeWorker {
    onmessage: ((event: { data: unknown }) => void) | null = null;
    onerror: ((event: { message: string }) => void) | null = null;
    state = { terminated: false };
    constructor() {
      made.push(this.state);
    }
    postMessage() {
      if (reply !== undefined) setTimeout(() => this.onmessage?.({ data: reply }), 10);
    }
    terminate() {
      this.state.terminated = true;
    }
  }
  vi.stubGlobal("Worker", FakeWorker);
  return made;
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("readWorkbook", () => {
  it("gives the sheets and stops the worker", async () => {
    const made = fakeWorker({ sheets: [{ name: "S", rows: [["a"]] }] });
    const sheets = readWorkbook(new Uint8Array([1]));
    await vi.advanceTimersByTimeAsync(10);
    await expect(sheets).resolves.toEqual([{ name: "S", rows: [["a"]] }]);
    expect(made).toEqual([{ terminated: true }]);
  });

  it("stops a worker that takes longer than the time limit", async () => {
    const made = fakeWorker();
    const sheets = readWorkbook(new Uint8Array([1]));
    const outcome = expect(sheets).rejects.toEqual(new DocumentRefused("tooSlow"));
    await vi.advanceTimersByTimeAsync(DOCUMENT_TIME_LIMIT_MS);
    await outcome;
    expect(made).toEqual([{ terminated: true }]);
  });

  it("stops the worker when the user leaves the workbook", async () => {
    const made = fakeWorker();
    const leaving = new AbortController();
    const sheets = readWorkbook(new Uint8Array([1]), leaving.signal);
    const outcome = expect(sheets).rejects.toMatchObject({ name: "AbortError" });
    leaving.abort();
    await outcome;
    expect(made).toEqual([{ terminated: true }]);
  });

  it("passes on the worker's refusal of a workbook that unpacks too far", async () => {
    const made = fakeWorker({ refused: "tooLarge" });
    const sheets = readWorkbook(new Uint8Array([1]));
    const outcome = expect(sheets).rejects.toEqual(new DocumentRefused("tooLarge"));
    await vi.advanceTimersByTimeAsync(10);
    await outcome;
    expect(made).toEqual([{ terminated: true }]);
  });
});
