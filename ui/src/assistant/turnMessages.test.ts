import { describe, expect, it } from "vitest";
import { DEFAULT_BASE_PROMPT } from "./presets";
import { composeSystemText, DEEP_ANALYSIS_BLOCK, needsCompaction, turnMessages } from "./turnMessages";
import type { AiConfig, PanelMessage } from "./types";

const config = (overrides: Partial<AiConfig> = {}): AiConfig => ({
  api_url: "http://127.0.0.1:9/v1",
  api_key: "k",
  model: "m",
  temperature: 0.7,
  max_tokens: 4096,
  system_prompt: "",
  base_prompt: "BASE {currentDir}",
  search_api_key: "",
  search_provider: "",
  provider_keys: {},
  ...overrides,
});
const notes = (...contents: string[]) => contents.map((content) => ({ content, created_at: "" }));

describe("composeSystemText", () => {
  it.each([
    ["the folder in the base prompt", config(), "/w", false, [], "BASE /w"],
    ["no workspace", config(), "", false, [], "BASE not set"],
    ["only the first placeholder", config({ base_prompt: "{currentDir} and {currentDir}" }), "/w", false, [], "/w and {currentDir}"],
    ["a folder holding replacement patterns", config(), "/a$&b", false, [], "BASE /a$&b"],
    ["the role prompt first", config({ system_prompt: "ROLE" }), "/w", false, [], "ROLE\n\nBASE /w"],
    ["deep mode", config(), "/w", true, [], "BASE /w\n\n" + DEEP_ANALYSIS_BLOCK],
    ["notes", config(), "/w", false, notes("A", "B"), "BASE /w\n\n\n\n## Memories\nA\n---\nB"],
    [
      "deep mode and notes",
      config(),
      "/w",
      true,
      notes("A", "B"),
      "BASE /w\n\n" + DEEP_ANALYSIS_BLOCK + "\n\n\n\n## Memories\nA\n---\nB",
    ],
  ] as const)("%s", (_case, settings, dir, deep, folderNotes, expected) => {
    expect(composeSystemText(settings, dir, deep, folderNotes)).toBe(expected);
  });

  it("uses the default base prompt when none is set", () => {
    const text = composeSystemText(config({ base_prompt: "" }), "/work", false, []);
    expect(text).toBe(DEFAULT_BASE_PROMPT.replace("{currentDir}", "/work"));
    expect(text.startsWith("You are Quirel AI assistant. Current working directory: /work.")).toBe(true);
  });

  it("puts four newlines before the deep block", () => {
    const text = composeSystemText(config(), "/w", true, []);
    expect(text).toContain("/w\n\n\n\n[Deep Analysis Mode]\nYou are now in deep analysis mode.");
    expect(text.endsWith("Run multiple rounds of analysis to ensure conclusions are data-backed.")).toBe(true);
  });
});

describe("turnMessages", () => {
  const dialogue = (count: number): PanelMessage[] =>
    Array.from({ length: count }, (_, i) => ({ role: i % 2 === 0 ? "user" : "assistant", content: `m${i}` }));

  it.each([
    [30, false],
    [31, true],
  ])("%i candidates: compaction %s", (count, expected) => {
    expect(needsCompaction(dialogue(count))).toBe(expected);
  });

  it("sends the last 20 without a summary", () => {
    const sent = turnMessages("SYS", dialogue(30), null);
    expect(sent).toHaveLength(21);
    expect(sent[0]).toEqual({ role: "system", content: "SYS" });
    expect(sent[1]).toEqual({ role: "user", content: "m10" });
  });

  it("appends the summary to the system text and sends the last 10", () => {
    const sent = turnMessages("SYS", dialogue(31), "S");
    expect(sent).toHaveLength(11);
    expect(sent[0].content).toBe("SYS\n\n[Conversation History Summary]\nS\n[End Summary — Recent messages follow]");
    expect(sent[1]).toEqual({ role: "assistant", content: "m21" });
  });

  it("sends only role and content", () => {
    const sent = turnMessages("SYS", [{ role: "user", content: "hi", toolName: "x", toolId: "y" }], null);
    expect(sent[1]).toEqual({ role: "user", content: "hi" });
  });
});
