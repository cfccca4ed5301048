import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { followPythonSetup, pythonSetupShown, watchPythonSetup } from "./pythonSetupProgress";
import type { PythonSetupProgress } from "./types";

const report = (status: PythonSetupProgress["status"], progress = 0): PythonSetupProgress => ({ status, progress, message: status });
const hostReports = (progress: PythonSetupProgress) => window.__quirel_event!("python-setup-progress", progress);

describe("the Python set-up's progress", () => {
  let stop: () => void;
  beforeEach(async () => {
    stop = await followPythonSetup();
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
    stop();
  });

  it.each<[PythonSetupProgress["status"], number]>([
    ["done", 2000],
    ["error", 5000],
  ])("keeps the newest report, and a %s one for %i ms", (status, linger) => {
    const watcher = vi.fn();
    const unwatch = watchPythonSetup(watcher);
    hostReports(report("downloading", 40));
    expect(pythonSetupShown()).toEqual(report("downloading", 40));
    hostReports(report(status, 100));
    vi.advanceTimersByTime(linger - 1);
    expect(pythonSetupShown()).toEqual(report(status, 100));
    vi.advanceTimersByTime(1);
    expect(pythonSetupShown()).toBeNull();
    expect(watcher).toHaveBeenCalledTimes(3);
    unwatch();
  });

  it("shows a report that follows a finished one for as long as the set-up runs", () => {
    hostReports(report("error"));
    hostReports(report("downloading", 10));
    vi.advanceTimersByTime(60_000);
    expect(pythonSetupShown()).toEqual(report("downloading", 10));
  });
});
