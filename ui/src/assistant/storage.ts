// The chat panel's browser storage: the current conversation, the archived
// chats and the panel width. Unreadable values read as empty; failed writes
// are skipped, so the panel keeps working from memory.
import type { ArchivedChat, PanelMessage } from "./types";

export const HISTORY_KEY = "quirel-ai-history";
export const SESSIONS_KEY = "quirel-ai-sessions";
export const PANEL_WIDTH_KEY = "quirel-ai-panel-width";
// Set once the current chat's folder note has been written, kept with the
// chat so that a chat restored at start does not write it again.
export const NOTE_WRITTEN_KEY = "quirel-ai-history-note-written";

export const STORED_HISTORY_ENTRIES = 100;
export const ARCHIVE_LIMIT = 20;
export const ARCHIVE_TITLE_CHARS = 50;
export const DEFAULT_PANEL_WIDTH = 380;
export const MIN_PANEL_WIDTH = 300;
export const MAX_PANEL_WIDTH_SHARE = 0.8;

function readArray<T>(key: string): T[] {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(key) ?? "[]");
    return Array.isArray(value) ? (value as T[]) : [];
  } catch {
    return [];
  }
}

function write(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Storage full or unavailable: the panel goes on from memory.
  }
}

export function loadHistory(): PanelMessage[] {
  return readArray<PanelMessage>(HISTORY_KEY);
}

export function saveHistory(conversation: readonly PanelMessage[]): void {
  write(HISTORY_KEY, JSON.stringify(conversation.slice(-STORED_HISTORY_ENTRIES)));
}

export function clearHistory(): void {
  try {
    localStorage.removeItem(HISTORY_KEY);
    localStorage.removeItem(NOTE_WRITTEN_KEY);
  } catch {
    // nothing to do
  }
}

export function loadNoteWritten(): boolean {
  try {
    return localStorage.getItem(NOTE_WRITTEN_KEY) === "true";
  } catch {
    return false;
  }
}

export function saveNoteWritten(written: boolean): void {
  if (written) {
    write(NOTE_WRITTEN_KEY, "true");
    return;
  }
  try {
    localStorage.removeItem(NOTE_WRITTEN_KEY);
  } catch {
    // nothing to do
  }
}

export function loadSessions(): ArchivedChat[] {
  return readArray<ArchivedChat>(SESSIONS_KEY);
}

export function saveSessions(sessions: readonly ArchivedChat[]): void {
  write(SESSIONS_KEY, JSON.stringify(sessions));
}

export function loadPanelWidth(): number {
  try {
    const width = Number.parseInt(localStorage.getItem(PANEL_WIDTH_KEY) ?? "", 10);
    return Number.isFinite(width) ? width : DEFAULT_PANEL_WIDTH;
  } catch {
    return DEFAULT_PANEL_WIDTH;
  }
}

export function savePanelWidth(width: number): void {
  write(PANEL_WIDTH_KEY, String(Math.round(width)));
}

// The drag rule: the window width minus the pointer's position, kept between
// the minimum and 80 % of the window.
export function clampPanelWidth(width: number, windowWidth: number): number {
  return Math.max(MIN_PANEL_WIDTH, Math.min(width, windowWidth * MAX_PANEL_WIDTH_SHARE));
}

// The conversation archived in front of the list, or the list unchanged when
// the conversation holds no user entry (such a chat is only cleared).
export function archiveConversation(
  sessions: readonly ArchivedChat[],
  conversation: readonly PanelMessage[],
  id: string,
  now: number,
): ArchivedChat[] {
  const firstUser = conversation.find((message) => message.role === "user");
  if (!firstUser) return [...sessions];
  const archived: ArchivedChat = {
    id,
    title: firstUser.content.slice(0, ARCHIVE_TITLE_CHARS),
    timestamp: now,
    messages: [...conversation],
  };
  return [archived, ...sessions].slice(0, ARCHIVE_LIMIT);
}
