import { afterEach, describe, expect, it } from "vitest";
import { installFakeHost, removeFakeHost, type SentMessage } from "../framework/testHost";
import { compactConversation, compactionLines, summarizeForMemory } from "./summaries";
import type { AiConfig, PanelMessage } from "./types";

const config: AiConfig = { api_url: "http://127.0.0.1:9/v1", api_key: "k", model: "tiny", temperature: 1, max_tokens: 9 };

const messages = (count: number, length = 2, roles: PanelMessage["role"][] = ["user", "assistant"]): PanelMessage[] =>
  Array.from({ length: count }, (_, i) => ({ role: roles[i % roles.length], content: String(i).padEnd(length, "x") }));

function host(answer: unknown): SentMessage[] {
  return installFakeHost(async () =>
    answer instanceof Error ? { ok: false, error: answer.message } : { ok: true, value: answer },
  );
}

afterEach(removeFakeHost);

describe("compactionLines", () => {
  it.each([
    ["assistant lines of 513 characters: 15 fit", "assistant", 15, 7695],
    ["user lines of 508 characters: 16 fit", "user", 16, 8128],
  ] as const)("%s", (_case, role, count, total) => {
    const lines = compactionLines(messages(30, 600, [role]));
    expect(lines).toHaveLength(count);
    expect(lines.reduce((sum, line) => sum + line.length, 0)).toBe(total);
    expect(lines[0]).toBe(`[${role}]: 0`.padEnd(role.length + 4 + 500, "x"));
  });

  it("counts UTF-16 units", () => {
    expect(compactionLines([{ role: "user", content: "😀".repeat(300) }])[0]).toHaveLength(8 + 500);
  });
});

describe("compactConversation", () => {
  it("yields nothing for 30 dialogue messages without asking the host", async () => {
    const sent = host("S");
    const withNotices = [...messages(30), { role: "system" as const, content: "notice" }];
    expect(await compactConversation(config, withNotices)).toBeNull();
    expect(sent).toEqual([]);
  });

  it("summarises the first 21 of 31 and keeps the last 10", async () => {
    const sent = host("the summary");
    const conversation = messages(31);
    const result = await compactConversation(config, conversation);
    expect(result).toEqual({ summary: "the summary", kept: conversation.slice(21) });
    expect(sent).toHaveLength(1);
    expect(sent[0].cmd).toBe("ai_summarize");
    const args = sent[0].args!;
    expect(args.maxTokens).toBe(800);
    expect(args.timeoutMs).toBe(10_000);
    expect(args.config).toEqual(config);
    const [system, user] = args.messages as { role: string; content: string }[];
    expect(system.role).toBe("system");
    expect(system.content.startsWith("Summarize this conversation history concisely")).toBe(true);
    expect(user.content.split("\n\n")).toHaveLength(21);
    expect(user.content.startsWith("[user]: 0x\n\n[assistant]: 1x")).toBe(true);
  });

  it.each([
    ["no answer text", null],
    ["a failing host", new Error("boom")],
  ])("yields nothing on %s", async (_case, answer) => {
    host(answer);
    expect(await compactConversation(config, messages(31))).toBeNull();
  });
});

describe("summarizeForMemory", () => {
  it("sends the last 20 messages as role: content lines without a time limit", async () => {
    const sent = host("- note");
    expect(await summarizeForMemory(config, messages(22))).toBe("- note");
    const args = sent[0].args!;
    expect(args.maxTokens).toBe(512);
    expect(args.timeoutMs).toBeNull();
    const [system, user] = args.messages as { role: string; content: string }[];
    expect(system.content.startsWith("You are a conversation summarizer.")).toBe(true);
    expect(user.content.split("\n")).toHaveLength(20);
    expect(user.content.startsWith("user: 2x\nassistant: 3x")).toBe(true);
  });

  it("yields nothing when the host has no note", async () => {
    host(new Error("offline"));
    expect(await summarizeForMemory(config, messages(20))).toBeNull();
  });
});
