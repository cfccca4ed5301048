import { describe, expect, it } from "vitest";
import { formatByteSize, formatRelativeTime } from "./formatting";

const t = (key: string, vars?: Record<string, string | number>) => (vars ? `${key}:${vars.n}` : key);
const NOW = Date.parse("2025-03-10T12:00:00+00:00");
const ago = (ms: number) => new Date(NOW - ms).toISOString().replace(".000Z", "+00:00");

describe("formatRelativeTime", () => {
  it.each([
    [ago(30_000), "time.justNow"],
    [ago(-3_600_000), "time.justNow"],
    [ago(90_000), "time.minutesAgo:1"],
    [ago(59 * 60_000), "time.minutesAgo:59"],
    [ago(23 * 3_600_000), "time.hoursAgo:23"],
    [ago(6 * 86_400_000), "time.daysAgo:6"],
    ["20250301T101010_ab12cd34", "time.unknown"],
    ["", "time.unknown"],
  ])("%s reads %s", (time, expected) => {
    expect(formatRelativeTime(time, t, NOW)).toBe(expected);
  });

  it("writes an older time as a short Chinese-style date", () => {
    const text = formatRelativeTime(ago(8 * 86_400_000), t, NOW);
    expect(text).toMatch(/^3月2日 \d\d:\d\d$/);
  });
});

describe("formatByteSize", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1048575, "1024.0 KB"],
    [1048576, "1.0 MB"],
    [5 * 1048576 + 104858, "5.1 MB"],
  ])("%d bytes", (bytes, expected) => {
    expect(formatByteSize(bytes)).toBe(expected);
  });
});
