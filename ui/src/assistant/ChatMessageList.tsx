import { memo, useEffect, useRef, useState, type RefObject } from "react";
import { useI18n } from "../i18n";
import { SparkleIcon } from "../platform/icons";
import { readFileLines } from "../platform/nativeApi";
import { AssistantText, type FileLinkTarget } from "./AssistantText";
import { highlightParts, matchesQuery } from "./assistantText";
import { previewPath, previewPosition } from "./chatText";
import { CollapsibleBlock } from "./CollapsibleBlock";
import { ShellCommandBlock } from "./MarkedCommand";
import { PythonCodeCard } from "./PythonCodeCard";
import { resultPreview, shellCommandOf, toolDisplayName, writtenFileToPreview } from "./toolCards";
import type { PanelMessage } from "./types";

const PREVIEW_DELAY_MS = 200;
const PREVIEW_CONTEXT = 3;

interface HoverPreview {
  x: number;
  y: number;
  text: string;
  path: string;
  line: number;
}

export interface ChatMessageListProps {
  messages: PanelMessage[];
  streaming: boolean;
  configured: boolean;
  searchOpen: boolean;
  searchQuery: string;
  onSearchQuery: (query: string) => void;
  onCloseSearch: () => void;
  onOpenFile: (path: string, line?: number) => void;
  onOpenSettings: () => void;
  currentDir: string;
  endRef: RefObject<HTMLDivElement | null>;
}

function SearchBar({ query, count, onQuery, onClose }: { query: string; count: number; onQuery: (q: string) => void; onClose: () => void }) {
  const { t } = useI18n();
  return (
    <div className="ai-search-bar">
      <input
        autoFocus
        value={query}
        placeholder={t("ai.searchMessages")}
        onChange={(event) => onQuery(event.target.value)}
        onKeyDown={(event) => {
          if (event.key !== "Escape") return;
          event.preventDefault();
          onClose();
        }}
      />
      <span className="ai-search-count">
        {count} {t("ai.matches")}
      </span>
      <button type="button" className="sidebar-action-btn" aria-label={t("ai.close")} onClick={onClose}>
        ✕
      </button>
    </div>
  );
}

// The body of a call's card: a shell call shows its command as the consent
// dialog does, marked; other calls their arguments.
function CallBody({ name, content }: { name: string; content: string }) {
  if (name === "run_python") return <PythonCodeCard content={content} />;
  const command = name === "run_shell" ? shellCommandOf(content) : null;
  if (command !== null) return <ShellCommandBlock command={command} lines={3} />;
  return <CollapsibleBlock text={content} lines={3} />;
}

// Entries never change once shown, so a card renders once, however often the
// list does while an answer streams.
const ToolCard = memo(function ToolCard({ message, onOpenFile }: { message: PanelMessage; onOpenFile: (path: string) => void }) {
  const { t } = useI18n();
  const name = message.toolName ?? "";
  const isCall = message.role === "tool_call";
  const preview = isCall ? null : writtenFileToPreview(name, message.content);
  return (
    <div className={`ai-msg ai-msg-${message.role}`}>
      <div className="ai-msg-tool">
        <div className="ai-tool-header">
          <span className={`ai-tool-badge ${isCall ? "ai-tool-badge-call" : "ai-tool-badge-result"}`}>
            {isCall ? "run" : "result"}
          </span>
          <span className="ai-tool-name">{toolDisplayName(name)}</span>
        </div>
        {isCall ? <CallBody name={name} content={message.content} /> : <CollapsibleBlock text={resultPreview(message.content)} lines={5} />}
      </div>
      {preview !== null && (
        <button type="button" className="ai-open-preview" onClick={() => onOpenFile(preview)}>
          {t("ai.openPreview")}
        </button>
      )}
    </div>
  );
});

// The conversation as bubbles, tool cards and notices, with the search bar
// and the hover preview of file links.
export function ChatMessageList(props: ChatMessageListProps) {
  const { messages, streaming, configured, searchQuery, onOpenFile, currentDir } = props;
  const { t } = useI18n();
  const [preview, setPreview] = useState<HoverPreview | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const cancelTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => cancelTimer, []);

  const onHoverLink = ({ path, line, rect }: FileLinkTarget) => {
    cancelTimer();
    timer.current = setTimeout(() => {
      timer.current = null;
      readFileLines(previewPath(currentDir, path), line, PREVIEW_CONTEXT).then(
        (text) => setPreview({ ...previewPosition(rect.left, rect.bottom, window.innerWidth, window.innerHeight), text, path, line }),
        () => {},
      );
    }, PREVIEW_DELAY_MS);
  };
  const onLeaveLink = () => {
    cancelTimer();
    setPreview(null);
  };

  // Entries keep their place in the conversation as their key while filtered.
  const shown = messages
    .map((message, index) => ({ message, index }))
    .filter(({ message }) => searchQuery === "" || matchesQuery(message.content, searchQuery));
  const matchCount = searchQuery === "" ? 0 : shown.length;
  const last = messages[messages.length - 1];

  const bubble = (message: PanelMessage) =>
    message.role === "user" && searchQuery !== "" ? (
      <div className="ai-text">
        {highlightParts(message.content, searchQuery).map((part, index) =>
          part.match ? <mark key={index}>{part.text}</mark> : <span key={index}>{part.text}</span>,
        )}
      </div>
    ) : (
      <AssistantText text={message.content} onOpenFile={onOpenFile} onHoverLink={onHoverLink} onLeaveLink={onLeaveLink} />
    );

  return (
    <div className="ai-messages">
      {props.searchOpen && (
        <SearchBar query={searchQuery} count={matchCount} onQuery={props.onSearchQuery} onClose={props.onCloseSearch} />
      )}
      {messages.length === 0 && (
        <div className="ai-empty">
          <span className="ai-empty-icon">
            <SparkleIcon size={28} />
          </span>
          {configured ? (
            <p>{t("ai.startChat")}</p>
          ) : (
            <>
              <p>{t("ai.configModel")}</p>
              <button type="button" className="toolbar-btn toolbar-btn-accent" onClick={props.onOpenSettings}>
                {t("ai.configModel")}
              </button>
            </>
          )}
        </div>
      )}
      {shown.map(({ message, index }) => {
        if (message.role === "tool_call" || message.role === "tool_result") {
          return <ToolCard key={index} message={message} onOpenFile={onOpenFile} />;
        }
        if (message.role === "system") {
          return (
            <div key={index} className="ai-msg ai-msg-system">
              {message.content}
            </div>
          );
        }
        return (
          <div key={index} className={`ai-msg ai-msg-${message.role}`}>
            <div className={`ai-bubble ai-bubble-${message.role}`}>{bubble(message)}</div>
          </div>
        );
      })}
      {streaming && last?.role !== "assistant" && (
        <div className="ai-msg ai-msg-assistant">
          <div className="ai-bubble ai-bubble-assistant">
            <span className="ai-typing-dots" aria-hidden="true">
              <span />
              <span />
              <span />
            </span>
          </div>
        </div>
      )}
      <div ref={props.endRef} />
      {preview && (
        <div className="ai-code-tooltip" style={{ left: preview.x, top: preview.y }} onMouseLeave={() => setPreview(null)}>
          <div className="ai-code-tooltip-path">
            {preview.path}:{preview.line}
          </div>
          <pre>{preview.text}</pre>
        </div>
      )}
    </div>
  );
}
