// Records the chat interface keeps in the web view's storage and receives
// with its events; the host's own records come from the native API.
export type { AiConfig, AiStreamEvent, ChatMessage, MemoryEntry, PythonSetupProgress } from "../platform/nativeApi";

export type PanelRole = "user" | "assistant" | "system" | "tool_call" | "tool_result";

// One entry of the conversation; "system" entries are local notices that are
// never sent to the service.
export interface PanelMessage {
  role: PanelRole;
  content: string;
  toolName?: string;
  toolId?: string;
}

export interface ArchivedChat {
  id: string;
  title: string;
  timestamp: number;
  messages: PanelMessage[];
}

// The payload of "skill-changed".
export interface SkillChangedEvent {
  session_id: string;
  skill_id: string;
  skill_name: string;
}

// The user's turns and the model's answers: what is ever sent to the service.
export function isDialogueEntry(message: PanelMessage): boolean {
  return message.role === "user" || message.role === "assistant";
}
