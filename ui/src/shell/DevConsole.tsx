// The developer mode's view of the host's debug log. Its texts are English in
// both languages.
import { useEffect, useRef, useState } from "react";
import { DEV_CONSOLE_POLL_MS, filterLogEntries, levelColour } from "./devConsole";
import { clearDebugLogs, getDebugLogs, type LogEntry } from "../platform/nativeApi";

const consoleButton = {
  padding: "2px 8px",
  fontSize: 10,
  fontFamily: "inherit",
  background: "#333",
  color: "#ccc",
  border: "1px solid #555",
  borderRadius: 3,
  cursor: "pointer",
} as const;

export function DevConsole({ visible, onClose }: { visible: boolean; onClose: () => void }) {
  const [entries, setEntries] = useState<LogEntry[]>([]);
  const [filter, setFilter] = useState("");
  const [autoScroll, setAutoScroll] = useState(true);
  const end = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!visible) return;
    let live = true;
    const fetchEntries = () =>
      getDebugLogs().then(
        (list) => live && setEntries(list),
        () => {},
      );
    fetchEntries();
    const timer = setInterval(fetchEntries, DEV_CONSOLE_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [visible]);

  useEffect(() => {
    if (autoScroll) end.current?.scrollIntoView?.({ behavior: "smooth" });
  }, [entries, autoScroll]);

  if (!visible) return null;
  const shown = filterLogEntries(entries, filter);

  const clear = () =>
    clearDebugLogs().then(
      () => setEntries([]),
      () => {},
    );

  return (
    <div
      data-testid="dev-console"
      style={{
        position: "fixed",
        left: 0,
        right: 0,
        bottom: 0,
        height: 240,
        zIndex: 100,
        display: "flex",
        flexDirection: "column",
        background: "#1a1a2e",
        color: "#e0e0e0",
        fontFamily: "'JetBrains Mono', monospace",
        fontSize: 11,
        borderTop: "2px solid #f59e0b",
      }}
    >
      <div
        style={{
          display: "flex",
          alignItems: "center",
          gap: 8,
          padding: "4px 10px",
          background: "#16213e",
          borderBottom: "1px solid #333",
        }}
      >
        <span style={{ fontWeight: 600, color: "#f59e0b" }}>Dev Console</span>
        <input
          value={filter}
          onChange={(event) => setFilter(event.target.value)}
          placeholder="Filter..."
          style={{
            flex: 1,
            padding: "2px 6px",
            fontSize: 11,
            fontFamily: "inherit",
            background: "#0f3460",
            border: "1px solid #444",
            borderRadius: 3,
            color: "#e0e0e0",
            outline: "none",
          }}
        />
        <label style={{ display: "flex", alignItems: "center", gap: 4, fontSize: 10 }}>
          <input type="checkbox" checked={autoScroll} onChange={(event) => setAutoScroll(event.target.checked)} />
          Auto-scroll
        </label>
        <button type="button" style={consoleButton} onClick={clear}>
          Clear
        </button>
        <button type="button" style={consoleButton} onClick={onClose} aria-label="Close">
          ×
        </button>
      </div>
      <div style={{ flex: 1, overflowY: "auto", padding: "4px 10px" }}>
        {shown.length === 0 ? (
          <div style={{ color: "#666", padding: 8 }}>No log entries yet. Logs will appear as you use the app.</div>
        ) : (
          shown.map((entry, index) => (
            <div
              key={index}
              className="dev-console-entry"
              style={{ display: "flex", gap: 8, lineHeight: "18px", wordBreak: "break-all", whiteSpace: "pre-wrap" }}
            >
              <span style={{ color: "#666", flexShrink: 0 }}>{entry.timestamp}</span>
              <span style={{ color: levelColour(entry.level), width: 36, textAlign: "right", flexShrink: 0 }}>
                {entry.level}
              </span>
              <span style={{ color: "#60a5fa", flexShrink: 0 }}>[{entry.module}]</span>
              <span>{entry.message}</span>
            </div>
          ))
        )}
        <div ref={end} />
      </div>
    </div>
  );
}
