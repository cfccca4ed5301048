// A transcript as plain text in a modal, with a copy button.
import { useEffect, useState } from "react";
import { useI18n } from "../i18n";
import { Modal } from "../shell/Modal";

const COPIED_MS = 1500;

export function TerminalLogViewer({ title, text, onClose }: { title: string; text: string; onClose: () => void }) {
  const { t } = useI18n();
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  const copy = () => navigator.clipboard.writeText(text).then(() => setCopied(true), () => {});
  return (
    <Modal title={title} onClose={onClose} className="terminal-log-viewer">
      <div className="terminal-log-actions">
        <button type="button" className="provider-btn" onClick={() => void copy()}>
          {copied ? t("terminal.copied") : t("terminal.copy")}
        </button>
      </div>
      <pre className="terminal-log-text">{text}</pre>
    </Modal>
  );
}
