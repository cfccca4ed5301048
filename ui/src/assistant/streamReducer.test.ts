import { describe, expect, it } from "vitest";
import { applyStreamEvent, applyStreamEvents, type StreamState } from "./streamReducer";
import type { AiStreamEvent } from "./types";

const event = (event_type: string, content = ""): AiStreamEvent => ({ session_id: "s", event_type, content });
const call = JSON.stringify({ arguments: '{"path":"a.md"}', id: "call_1", name: "read_file" });
const result = JSON.stringify({ id: "call_1", name: "read_file", result: "# A" });

const start: StreamState = { messages: [{ role: "user", content: "read a.md" }], buffer: "", streaming: true };

function replay(events: AiStreamEvent[]): StreamState {
  return events.reduce(applyStreamEvent, start);
}

// A recorded turn with a tool round.
const TURN = [
  event("delta", "Let "),
  event("delta", "me "),
  event("delta", "look."),
  event("tool_call", call),
  event("tool_result", result),
  event("delta", "It is "),
  event("delta", "a heading."),
  event("done", "It is a heading."),
];

describe("applyStreamEvent", () => {
  it("turns a recorded turn with a tool round into entries", () => {
    const state = replay(TURN);
    expect(state).toEqual({
      messages: [
        { role: "user", content: "read a.md" },
        { role: "assistant", content: "Let me look." },
        { role: "tool_call", content: '{"path":"a.md"}', toolName: "read_file", toolId: "call_1" },
        { role: "tool_result", content: "# A", toolName: "read_file", toolId: "call_1" },
        { role: "assistant", content: "It is a heading." },
      ],
      buffer: "",
      streaming: false,
    });
  });

  it("ends a failed turn with a warning entry", () => {
    const state = replay([event("delta", "Hal"), event("error", "Request failed (500)")]);
    expect(state.messages.slice(1)).toEqual([
      { role: "assistant", content: "Hal" },
      { role: "assistant", content: "⚠ Request failed (500)" },
    ]);
    expect(state.streaming).toBe(false);
  });

  it.each([
    ["a tool call that is not JSON", [event("tool_call", "{broken")], 1, "x"],
    ["a tool result that is not JSON still ends the text", [event("tool_result", "[]")], 1, ""],
    ["an unknown event", [event("progress", "50%")], 1, "x"],
  ])("ignores %s", (_case, events, entries, buffer) => {
    const start: StreamState = { messages: [{ role: "user", content: "q" }], buffer: "x", streaming: true };
    const state = events.reduce(applyStreamEvent, start);
    expect(state.messages).toHaveLength(entries);
    expect(state.buffer).toBe(buffer);
    expect(state.streaming).toBe(true);
  });

  it("starts a new answer after a tool result even when the last entry is the result", () => {
    const state = replay([event("tool_call", call), event("tool_result", result), event("delta", "ok")]);
    expect(state.messages.map((m) => m.role)).toEqual(["user", "tool_call", "tool_result", "assistant"]);
  });
});

describe("applyStreamEvents", () => {
  it("gives what the events give one by one, however they are batched", () => {
    for (const cut of [1, 2, 4, 6, TURN.length]) {
      const batched = applyStreamEvents(applyStreamEvents(start, TURN.slice(0, cut)), TURN.slice(cut));
      expect(batched).toEqual(replay(TURN));
    }
  });

  it("joins a long run of deltas into one answer", () => {
    const pieces = Array.from({ length: 100_000 }, (_, i) => event("delta", String(i % 10)));
    const state = applyStreamEvents(start, pieces);
    expect(state.messages).toHaveLength(2);
    expect(state.messages[1].content).toBe("0123456789".repeat(10_000));
  });
});
