// A transcript as plain text in a modal, with a copy button. Only the rows
// near the view are in the page: a transcript may run to many megabytes.
import { useEffect, useMemo, useState } from "react";
import { textRows } from "../documents/views/textRows";
import { VirtualRows } from "../documents/views/VirtualRows";
import "../documents/views/virtualRows.css";
import { useI18n } from "../i18n";
import { Modal } from "../platform/Modal";

const COPIED_MS = 1500;

export function TerminalLogViewer({ title, text, onClose }: { title: string; text: string; onClose: () => void }) {
  const { t } = useI18n();
  const [copied, setCopied] = useState(false);
  const rows = useMemo(() => textRows(text), [text]);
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
      <VirtualRows
        text={text}
        rows={rows}
        wrap
        rowClassName="text-row"
        frame={(drawn) => <pre className="terminal-log-text">{drawn}</pre>}
      />
    </Modal>
  );
}
