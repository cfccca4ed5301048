import { useI18n } from "../i18n";
import { CloseIcon } from "../platform/icons";
import { Modal } from "../platform/Modal";
import { useEscapeToDismiss } from "../platform/useEscapeToDismiss";
import type { ArchivedChat } from "./types";

interface HistoryDialogProps {
  sessions: ArchivedChat[];
  onChoose: (chat: ArchivedChat) => void;
  onDelete: (id: string) => void;
  onClose: () => void;
}

// The archived chats, newest first.
export function HistoryDialog({ sessions, onChoose, onDelete, onClose }: HistoryDialogProps) {
  const { t } = useI18n();
  useEscapeToDismiss(true, onClose);
  return (
    <Modal title={t("ai.chatHistory")} onClose={onClose} className="ai-history">
      {sessions.length === 0 ? (
        <p className="ai-history-empty">{t("ai.noHistory")}</p>
      ) : (
        <ul className="ai-history-list">
          {sessions.map((chat) => (
            <li key={chat.id} className="ai-history-row">
              <button type="button" className="ai-history-open" onClick={() => onChoose(chat)}>
                <span className="ai-history-title">{chat.title}</span>
                <span className="ai-history-meta">
                  {new Date(chat.timestamp).toLocaleString()} · {chat.messages.filter((m) => m.role === "user").length}{" "}
                  {t("ai.historyMessages")}
                </span>
              </button>
              <button
                type="button"
                className="sidebar-action-btn"
                title={t("ai.deleteSession")}
                aria-label={t("ai.deleteSession")}
                onClick={() => onDelete(chat.id)}
              >
                <CloseIcon size={12} />
              </button>
            </li>
          ))}
        </ul>
      )}
    </Modal>
  );
}
