// The two summaries of a chat: the compaction of the older part of a long
// chat, and the note a chat leaves for its workspace folder. The host sends
// both requests (ai_summarize) to the configured service; any failure yields
// nothing.
import { aiSummarize } from "./summaryCommand";
import { COMPACTED_KEEP, COMPACTION_THRESHOLD, dialogueOf } from "./turnMessages";
import type { AiConfig, PanelMessage } from "./types";

const COMPACTION_PROMPT =
  "Summarize this conversation history concisely, preserving: 1) User goals and tasks 2) Key decisions made 3) Important code/file references 4) Problems encountered and solutions. Output a structured summary, max 500 words.";
const NOTE_PROMPT =
  "You are a conversation summarizer. Summarize the following conversation into concise bullet points, preserving key information (project structure, user preferences, important decisions), no more than 300 words.";

export const COMPACTION_LINE_CHARS = 500;
export const COMPACTION_BUDGET = 8192;
export const COMPACTION_TIMEOUT_MS = 10_000;
export const NOTE_MESSAGES = 20;
// A turn that leaves this many dialogue messages starts the chat's folder note.
export const FOLDER_NOTE_MIN_MESSAGES = 20;

// "[role]: content" lines of the older messages, until the next line would
// take the total length (UTF-16 units, separators not counted) over the budget.
export function compactionLines(older: readonly PanelMessage[]): string[] {
  const lines: string[] = [];
  let total = 0;
  for (const message of older) {
    const line = `[${message.role}]: ${message.content.slice(0, COMPACTION_LINE_CHARS)}`;
    if (total + line.length > COMPACTION_BUDGET) break;
    total += line.length;
    lines.push(line);
  }
  return lines;
}

export function noteText(messages: readonly PanelMessage[]): string {
  return messages
    .slice(-NOTE_MESSAGES)
    .map((message) => `${message.role}: ${message.content}`)
    .join("\n");
}

export interface Compaction {
  summary: string;
  kept: PanelMessage[];
}

export async function compactConversation(
  config: AiConfig,
  conversation: readonly PanelMessage[],
): Promise<Compaction | null> {
  const dialogue = dialogueOf(conversation);
  if (dialogue.length <= COMPACTION_THRESHOLD) return null;
  const older = dialogue.slice(0, -COMPACTED_KEEP);
  const kept = dialogue.slice(-COMPACTED_KEEP);
  const joined = compactionLines(older).join("\n\n");
  if (joined === "") return null;
  const messages = [
    { role: "system", content: COMPACTION_PROMPT },
    { role: "user", content: joined },
  ];
  const summary = await aiSummarize(config, messages, 800, COMPACTION_TIMEOUT_MS).catch(() => null);
  return summary ? { summary, kept } : null;
}

export async function summarizeForMemory(
  config: AiConfig,
  messages: readonly PanelMessage[],
): Promise<string | null> {
  const request = [
    { role: "system", content: NOTE_PROMPT },
    { role: "user", content: noteText(messages) },
  ];
  const note = await aiSummarize(config, request, 512, null).catch(() => null);
  return note || null;
}
