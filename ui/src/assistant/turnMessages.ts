// The message list of one chat turn: the system text composed from the
// settings, the workspace folder, the Deep switch and the folder notes,
// followed by the recent user and assistant messages.
import { effectiveBasePrompt } from "./presets";
import { isDialogueEntry, type AiConfig, type MemoryEntry, type ChatMessage, type PanelMessage } from "./types";

// More dialogue messages than this start a compaction, after which only the
// last COMPACTED_KEEP are sent; otherwise the last RECENT_KEEP.
export const COMPACTION_THRESHOLD = 30;
export const COMPACTED_KEEP = 10;
export const RECENT_KEEP = 20;

export const NO_WORKSPACE = "not set";

const DEEP_ANALYSIS_LINES = [
  "[Deep Analysis Mode]",
  "You are now in deep analysis mode. Work like a senior analyst:",
  "1. Plan your analysis steps first and share the plan with the user",
  "2. Execute step by step: read data → exploratory analysis → deep computation → structured output",
  "3. Summarize findings after each step and decide the next direction",
  "4. If you find anomalies or interesting patterns, proactively dig deeper",
  "5. Use web_search to find industry benchmarks, methodologies, and reference data",
  "6. Output a structured report with key findings, data support, and recommendations",
  "Do not rush to conclusions. Run multiple rounds of analysis to ensure conclusions are data-backed.",
];

export const DEEP_ANALYSIS_BLOCK = "\n\n" + DEEP_ANALYSIS_LINES.join("\n");

// Only the first placeholder is replaced; the text is inserted literally.
export function basePromptFor(config: AiConfig, currentDir: string): string {
  const dir = currentDir === "" ? NO_WORKSPACE : currentDir;
  return effectiveBasePrompt(config.base_prompt ?? "").replace("{currentDir}", () => dir);
}

export function notesBlock(notes: readonly MemoryEntry[]): string {
  return "\n\n## Memories\n" + notes.map((note) => note.content).join("\n---\n");
}

export function composeSystemText(
  config: AiConfig,
  currentDir: string,
  deepMode: boolean,
  notes: readonly MemoryEntry[],
): string {
  const items = [
    config.system_prompt ?? "",
    basePromptFor(config, currentDir),
    deepMode ? DEEP_ANALYSIS_BLOCK : "",
    notes.length > 0 ? notesBlock(notes) : "",
  ];
  return items.filter((item) => item !== "").join("\n\n");
}

export function withSummary(systemText: string, summary: string): string {
  return `${systemText}\n\n[Conversation History Summary]\n${summary}\n[End Summary — Recent messages follow]`;
}

export function dialogueOf(conversation: readonly PanelMessage[]): PanelMessage[] {
  return conversation.filter(isDialogueEntry);
}

export function needsCompaction(candidates: readonly PanelMessage[]): boolean {
  return candidates.length > COMPACTION_THRESHOLD;
}

// The list ai_chat receives. `summary` is the compaction's result, if any.
export function turnMessages(
  systemText: string,
  candidates: readonly PanelMessage[],
  summary: string | null,
): ChatMessage[] {
  const kept = summary === null ? candidates.slice(-RECENT_KEEP) : candidates.slice(-COMPACTED_KEEP);
  const system = summary === null ? systemText : withSummary(systemText, summary);
  return [{ role: "system", content: system }, ...kept.map(({ role, content }) => ({ role, content }))];
}
