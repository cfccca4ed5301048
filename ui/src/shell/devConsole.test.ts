import { describe, expect, it } from "vitest";
import { filterLogEntries, levelColour } from "./devConsole";

const entry = (level: string, module: string, message: string) => ({ timestamp: "14:03:07.042", level, module, message });
const entries = [
  entry("info", "ai", "chat start: model=m"),
  entry("warn", "mcp", "slow server"),
  entry("info", "ai:tool", "execute: read_file args={}"),
  entry("error", "net", "Ai gateway refused"),
  entry("info", "warnings", "module named warn"),
];

describe("filterLogEntries", () => {
  it.each([
    ["empty shows all", "", [0, 1, 2, 3, 4]],
    ["a level, a module or a message", "warn", [1, 4]],
    ["ignores case in module and message", "AI", [0, 2, 3]],
    ["matches inside a message", "read_file", [2]],
    ["matches nothing", "zzz", []],
  ])("%s", (_case, filter, indexes) => {
    expect(filterLogEntries(entries, filter)).toEqual(indexes.map((i) => entries[i]));
  });
});

describe("levelColour", () => {
  it.each([
    ["error", "#ef4444"],
    ["warn", "#f59e0b"],
    ["info", "#6b7280"],
    ["debug", "#6b7280"],
  ])("%s", (level, colour) => {
    expect(levelColour(level)).toBe(colour);
  });
});
