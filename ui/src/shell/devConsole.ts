import type { LogEntry } from "../platform/nativeApi";

export const DEV_CONSOLE_POLL_MS = 2000;

const LEVEL_COLOURS: Record<string, string> = { error: "#ef4444", warn: "#f59e0b", info: "#6b7280" };

export function levelColour(level: string): string {
  return LEVEL_COLOURS[level] ?? "#6b7280";
}

// Entries whose message, module or level holds the filter, ignoring case.
export function filterLogEntries(entries: LogEntry[], filter: string): LogEntry[] {
  if (filter === "") return entries;
  const wanted = filter.toLowerCase();
  return entries.filter(
    (entry) =>
      entry.message.toLowerCase().includes(wanted) ||
      entry.module.toLowerCase().includes(wanted) ||
      entry.level.includes(wanted),
  );
}
