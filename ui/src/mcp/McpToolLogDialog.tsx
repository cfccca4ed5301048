// The MCP tool calls of this run, newest first, each expandable to its
// arguments and result.
import { useState } from "react";
import { useI18n } from "../i18n";
import { Modal } from "../platform/Modal";
import type { McpToolCallLog } from "../platform/nativeApi";
import { useFocusTrap } from "../platform/useFocusTrap";
import "./mcp.css";

export interface McpToolLogDialogProps {
  entries: McpToolCallLog[];
  onClose: () => void;
}

export function McpToolLogDialog({ entries, onClose }: McpToolLogDialogProps) {
  const { t } = useI18n();
  const [expanded, setExpanded] = useState<number | null>(null);
  const trap = useFocusTrap(true);
  const newestFirst = entries.map((entry, position) => ({ entry, position })).reverse();
  return (
    <Modal title={t("mcp.toolLogs")} onClose={onClose} className="mcp-log" boxRef={trap}>
      {entries.length === 0 ? (
        <div className="mcp-log-empty">{t("mcp.toolLog.noLogs")}</div>
      ) : (
        newestFirst.map(({ entry, position }) => {
          const open = expanded === position;
          return (
            <div key={position} className={`mcp-log-row${entry.is_error ? " error" : ""}`}>
              <div className="mcp-log-head">
                <span className="mcp-log-time">{new Date(entry.timestamp * 1000).toLocaleTimeString()}</span>
                <strong className="mcp-log-tool">{entry.tool_name}</strong>
                <span className="mcp-log-server">{entry.server_id}</span>
                <span className="mcp-log-duration">{entry.duration_ms}ms</span>
                <button type="button" className="git-btn" onClick={() => setExpanded(open ? null : position)}>
                  {t(open ? "mcp.toolLog.collapse" : "mcp.toolLog.expand")}
                </button>
              </div>
              {open && (
                <div className="mcp-log-detail">
                  <div>Arguments:</div>
                  <pre className="mcp-log-arguments">{entry.arguments}</pre>
                  <div>Result:</div>
                  <pre className="mcp-log-result">{entry.result}</pre>
                </div>
              )}
            </div>
          );
        })
      )}
    </Modal>
  );
}
