import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { WORKBOOK_TIME_LIMIT_MS, readWorkbook } from "./workbook";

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
    const outcome = expect(sheets).rejects.toBe("Reading the workbook took too long");
    await vi.advanceTimersByTimeAsync(WORKBOOK_TIME_LIMIT_MS);
    await outcome;
    expect(made).toEqual([{ terminated: true }]);
  });
});
