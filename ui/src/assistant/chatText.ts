// Small texts the chat panel makes from the conversation and the folder.
import { isDialogueEntry, type PanelMessage } from "./types";

// The conversation as Markdown for the clipboard.
export function conversationText(conversation: readonly PanelMessage[]): string {
  return conversation
    .filter(isDialogueEntry)
    .map((message) => `**${message.role === "user" ? "You" : "AI"}:**\n${message.content}`)
    .join("\n\n---\n\n");
}

// The document a chat link opens: absolute paths as they are, others in
// the workspace when one is open.
export function resolveChatPath(currentDir: string, path: string): string {
  if (path.startsWith("/") || /^[A-Z]:\\/.test(path) || currentDir === "") return path;
  return `${currentDir}/${path}`;
}

// Where a hover preview reads the referenced lines.
export function previewPath(currentDir: string, path: string): string {
  return currentDir === "" ? path : `${currentDir}/${path}`;
}

export const PREVIEW_WIDTH_ROOM = 420;
export const PREVIEW_HEIGHT_ROOM = 220;

// The preview's corner: under the link's left edge, kept inside the window.
export function previewPosition(
  linkLeft: number,
  linkBottom: number,
  windowWidth: number,
  windowHeight: number,
): { x: number; y: number } {
  return {
    x: Math.min(linkLeft, windowWidth - PREVIEW_WIDTH_ROOM),
    y: Math.min(linkBottom + 4, windowHeight - PREVIEW_HEIGHT_ROOM),
  };
}
