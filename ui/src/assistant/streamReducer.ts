// How the "ai-stream" events of one turn change the conversation. The buffer
// holds the answer text since the last tool result, so text after a tool
// round starts a new assistant entry.
import type { AiStreamEvent, PanelMessage } from "./types";

export interface StreamState {
  messages: PanelMessage[];
  buffer: string;
  streaming: boolean;
}

function parseObject(text: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(text);
    return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

const asText = (value: unknown): string => (typeof value === "string" ? value : "");

export function applyStreamEvent(state: StreamState, event: AiStreamEvent): StreamState {
  switch (event.event_type) {
    case "delta": {
      const buffer = state.buffer + event.content;
      const last = state.messages[state.messages.length - 1];
      const messages =
        last?.role === "assistant"
          ? [...state.messages.slice(0, -1), { role: "assistant" as const, content: buffer }]
          : [...state.messages, { role: "assistant" as const, content: buffer }];
      return { ...state, messages, buffer };
    }
    case "tool_call": {
      const call = parseObject(event.content);
      if (!call) return state;
      const entry: PanelMessage = {
        role: "tool_call",
        content: asText(call.arguments),
        toolName: asText(call.name),
        toolId: asText(call.id),
      };
      return { ...state, messages: [...state.messages, entry] };
    }
    case "tool_result": {
      const result = parseObject(event.content);
      if (!result) return { ...state, buffer: "" };
      const entry: PanelMessage = {
        role: "tool_result",
        content: asText(result.result),
        toolName: asText(result.name),
        toolId: asText(result.id),
      };
      return { ...state, messages: [...state.messages, entry], buffer: "" };
    }
    case "done":
      return { ...state, streaming: false, buffer: "" };
    case "error":
      return {
        messages: [...state.messages, { role: "assistant", content: "⚠ " + event.content }],
        streaming: false,
        buffer: "",
      };
    default:
      return state;
  }
}

// The events that arrived since the last frame, in order; a run of deltas
// changes the conversation once, by their joined text.
export function applyStreamEvents(state: StreamState, events: readonly AiStreamEvent[]): StreamState {
  let next = state;
  let text: string[] = [];
  const applyText = () => {
    if (text.length === 0) return;
    next = applyStreamEvent(next, { ...events[0], event_type: "delta", content: text.join("") });
    text = [];
  };
  for (const event of events) {
    if (event.event_type === "delta") {
      text.push(event.content);
      continue;
    }
    applyText();
    next = applyStreamEvent(next, event);
  }
  applyText();
  return next;
}
