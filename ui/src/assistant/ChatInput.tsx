import { useState, type KeyboardEvent } from "react";
import { useI18n } from "../i18n";
import { McpToolLogDialog } from "../mcp/McpToolLogDialog";
import { Icon } from "../platform/icons";
import { aiCancelChat, mcpToolLogs, type McpToolCallLog } from "../platform/nativeApi";
import { folderName } from "../platform/paths";
import type { PythonSetupProgress } from "./types";

export interface ChatInputProps {
  input: string;
  onInput: (text: string) => void;
  configured: boolean;
  streaming: boolean;
  deepMode: boolean;
  onDeepMode: (on: boolean) => void;
  sessionId: string;
  currentDir: string;
  pythonProgress: PythonSetupProgress | null;
  onSend: () => void;
  onToast: (message: string) => void;
}

// Enter sends, Shift+Enter adds a line; a key that confirms an input
// method's composition (Chinese, Japanese) never sends.
export function isSendKey(event: Pick<KeyboardEvent, "key" | "shiftKey" | "keyCode"> & { nativeEvent: { isComposing?: boolean } }): boolean {
  if (event.nativeEvent.isComposing || event.keyCode === 229) return false;
  return event.key === "Enter" && !event.shiftKey;
}

function PythonSetupBar({ progress }: { progress: PythonSetupProgress }) {
  const { t } = useI18n();
  const percent = Math.round(progress.progress * 100);
  return (
    <div className="ai-python-setup">
      <div>{progress.message}</div>
      {progress.status === "error" ? (
        <div className="ai-python-setup-error">{t("ai.pythonSetup.error")}</div>
      ) : (
        <div className="ai-python-setup-track">
          <div
            className={`ai-python-setup-fill${progress.status === "done" ? " done" : ""}`}
            style={{ width: `${percent}%` }}
          />
        </div>
      )}
    </div>
  );
}

export function ChatInput(props: ChatInputProps) {
  const { input, configured, streaming, deepMode, currentDir } = props;
  const { t } = useI18n();
  const [toolLogs, setToolLogs] = useState<McpToolCallLog[] | null>(null);

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (!isSendKey(event)) return;
    event.preventDefault();
    props.onSend();
  };
  const toggleDeep = () => {
    props.onToast(t(deepMode ? "ai.deepModeOff" : "ai.deepModeOn"));
    props.onDeepMode(!deepMode);
  };

  return (
    <div className="ai-input-area">
      {props.pythonProgress && <PythonSetupBar progress={props.pythonProgress} />}
      {currentDir === "" && (
        <div className="ai-no-workspace">
          <span aria-hidden="true">ⓘ</span> {t("ai.noWorkspace")}
        </div>
      )}
      <div className="ai-input-row">
        <button
          type="button"
          className={`ai-deep-toggle${deepMode ? " active" : ""}`}
          title={t("ai.deepMode")}
          aria-pressed={deepMode}
          onClick={toggleDeep}
        >
          Deep
        </button>
        <textarea
          className="ai-input"
          rows={1}
          aria-label={t("ai.title")}
          placeholder={t(configured ? "ai.inputPlaceholder" : "ai.configFirst")}
          disabled={!configured}
          value={input}
          onChange={(event) => props.onInput(event.target.value)}
          onKeyDown={onKeyDown}
        />
        {streaming ? (
          <button
            type="button"
            className="ai-stop-btn"
            aria-label={t("ai.stopGeneration")}
            title={t("ai.stopGeneration")}
            onClick={() => aiCancelChat(props.sessionId).catch(() => {})}
          >
            ■
          </button>
        ) : (
          <button
            type="button"
            className="ai-send-btn"
            aria-label={t("ai.sendMsg")}
            title={t("ai.sendMsg")}
            disabled={input.trim() === "" || !configured}
            onClick={props.onSend}
          >
            ↑
          </button>
        )}
      </div>
      <div className="ai-input-footer">
        {currentDir !== "" && <span title={currentDir}>{folderName(currentDir)}</span>}
        <button
          type="button"
          className="sidebar-action-btn ai-tool-log-btn"
          title={t("mcp.toolLogs")}
          aria-label={t("mcp.toolLogs")}
          onClick={() => mcpToolLogs().then(setToolLogs, () => {})}
        >
          <Icon size={13}>
            <path d="M8 6h13M8 12h13M8 18h13M3 6h.01M3 12h.01M3 18h.01" />
          </Icon>
        </button>
      </div>
      {toolLogs && <McpToolLogDialog entries={toolLogs} onClose={() => setToolLogs(null)} />}
    </div>
  );
}
