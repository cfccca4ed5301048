// The host command behind both chat summaries: one unstreamed request to the
// configured service, answering the summary text or null on any failure.
import { invoke } from "../framework/core";
import type { AiConfig, ChatMessage } from "./types";

export function aiSummarize(
  config: AiConfig,
  messages: ChatMessage[],
  maxTokens: number,
  timeoutMs: number | null,
): Promise<string | null> {
  return invoke<string | null>("ai_summarize", { config, messages, maxTokens, timeoutMs });
}
