// The git panel's pure rules: status colours, the split into staged and
// unstaged rows, the remote kept selected across refreshes, failure texts.
import type { GitFileStatus, GitRemoteInfo } from "../platform/nativeApi";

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

// What the list shows for `path` right after git staged (or unstaged) it,
// until the status that follows arrives: a repository with many changes
// takes long to report it. Renamed, copied and conflicted entries wait for
// the status.
export function afterStaging(files: GitFileStatus[], path: string, staged: boolean): GitFileStatus[] {
  const own = files.filter((file) => file.path === path);
  const before = own.find((file) => file.staged);
  const after = own.find((file) => !file.staged);
  // A rename, a copy or a conflict: only git knows what staging makes of it.
  if (own.length === 0 || own.some((file) => ["R", "C", "U"].includes(file.status))) return files;
  let status: string;
  if (staged) status = before?.status ?? (after!.status === "?" ? "A" : after!.status);
  else status = before?.status === "A" ? "?" : (after?.status ?? before!.status);
  const moved = { path, status, staged };
  const rest = files.filter((file) => file.path !== path);
  // Where git's status will list it: by path within its section, untracked
  // files after the others.
  const sortsAfter = (file: GitFileStatus) =>
    (file.status === "?") === (status === "?") ? file.path > path : file.status === "?";
  let at = rest.findIndex((file) => file.staged === staged && sortsAfter(file));
  if (at < 0) {
    const last = rest.findLastIndex((file) => file.staged === staged);
    at = last >= 0 ? last + 1 : files.indexOf(own[0]);
  }
  return [...rest.slice(0, at), moved, ...rest.slice(at)];
}
