// The git panel's pure rules: status colours, the split into staged and
// unstaged rows, the remote kept selected across refreshes, failure texts.
import type { GitFileStatus, GitRemoteInfo } from "../shell/nativeApi";

export const GitStatusColors: Record<string, string> = {
  M: "#ca8a04",
  A: "#16a34a",
  D: "#dc2626",
  "?": "#9ca3af",
  R: "#2563eb",
};

export const statusColor = (letter: string) => GitStatusColors[letter] ?? "var(--text-3)";

export function splitByStage(files: GitFileStatus[]) {
  return { staged: files.filter((file) => file.staged), unstaged: files.filter((file) => !file.staged) };
}

// The chosen remote stays while it is listed, else the first one is taken;
// an empty list keeps the choice.
export function nextSelectedRemote(remotes: GitRemoteInfo[], selected: string): string {
  if (remotes.length === 0 || remotes.some((remote) => remote.name === selected)) return selected;
  return remotes[0].name;
}

// Every host error is a text and is shown as it is, even when empty.
export const failureText = (error: unknown, fallback: string) => (typeof error === "string" ? error : fallback);
