import { beforeEach, describe, expect, it } from "vitest";
import {
  archiveConversation,
  clampPanelWidth,
  HISTORY_KEY,
  loadHistory,
  loadPanelWidth,
  loadSessions,
  PANEL_WIDTH_KEY,
  saveHistory,
  SESSIONS_KEY,
} from "./storage";
import type { ArchivedChat, PanelMessage } from "./types";

const entries = (count: number): PanelMessage[] => Array.from({ length: count }, (_, i) => ({ role: "user", content: `m${i}` }));

beforeEach(() => localStorage.clear());

describe("browser storage", () => {
  it("keeps the last 100 entries of the conversation", () => {
    saveHistory(entries(150));
    const stored = loadHistory();
    expect(stored).toHaveLength(100);
    expect(stored[0].content).toBe("m50");
  });

  it.each([
    ["missing", null],
    ["not JSON", "{oops"],
    ["not an array", '{"a":1}'],
  ])("reads a %s value as empty", (_case, value) => {
    if (value !== null) {
      localStorage.setItem(HISTORY_KEY, value);
      localStorage.setItem(SESSIONS_KEY, value);
    }
    expect(loadHistory()).toEqual([]);
    expect(loadSessions()).toEqual([]);
  });

  it.each([
    [null, 380],
    ["512", 512],
    ["wide", 380],
  ])("reads the panel width %s as %i", (stored, width) => {
    if (stored !== null) localStorage.setItem(PANEL_WIDTH_KEY, stored);
    expect(loadPanelWidth()).toBe(width);
  });

  it.each([
    [100, 1280, 300],
    [1200, 1000, 800],
    [500, 1000, 500],
  ])("clamps a width of %i in a %i-pixel window to %i", (width, windowWidth, expected) => {
    expect(clampPanelWidth(width, windowWidth)).toBe(expected);
  });
});

describe("archiveConversation", () => {
  const archive = (count: number): ArchivedChat[] =>
    Array.from({ length: count }, (_, i) => ({ id: `old${i}`, title: "t", timestamp: i, messages: [] }));

  it("puts the chat first with the first 50 characters of its first user entry", () => {
    const conversation: PanelMessage[] = [
      { role: "system", content: "notice" },
      { role: "user", content: "q".repeat(60) },
      { role: "assistant", content: "a" },
    ];
    const [first] = archiveConversation([], conversation, "id1", 1234);
    expect(first).toEqual({ id: "id1", title: "q".repeat(50), timestamp: 1234, messages: conversation });
  });

  it("keeps 20: the 21st archived chat pushes out the oldest", () => {
    const sessions = archiveConversation(archive(20), entries(1), "new", 0);
    expect(sessions).toHaveLength(20);
    expect(sessions[0].id).toBe("new");
    expect(sessions[19].id).toBe("old18");
  });

  it("archives nothing without a user entry", () => {
    const sessions = archive(2);
    expect(archiveConversation(sessions, [{ role: "assistant", content: "hi" }], "x", 0)).toEqual(sessions);
  });
});
