// Asks for the name of a new file, with a starting template, or a new folder.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useI18n } from "../i18n";
import { Modal } from "../platform/Modal";
import { DEFAULT_TEMPLATE, NEW_FILE_TEMPLATES, newEntryOf } from "./newEntry";
import "./documents.css";

export interface NewFileDialogProps {
  type: "file" | "folder";
  onConfirm: (name: string, content?: string) => void;
  onCancel: () => void;
}

export function NewFileDialog({ type, onConfirm, onCancel }: NewFileDialogProps) {
  const { t } = useI18n();
  const [name, setName] = useState("");
  const [template, setTemplate] = useState(DEFAULT_TEMPLATE);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);

  const confirm = () => {
    const entry = newEntryOf(type, name, NEW_FILE_TEMPLATES[template]);
    if (entry) onConfirm(entry.name, entry.content);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.nativeEvent.isComposing) return;
    if (event.key === "Enter") confirm();
    else if (event.key === "Escape") {
      event.preventDefault();
      onCancel();
    }
  };

  return (
    <Modal title={t(type === "file" ? "newFile.title" : "newFolder.title")} onClose={onCancel} style={{ minWidth: 320 }}>
      {type === "file" && (
        <div style={{ display: "flex", flexWrap: "wrap", gap: 8, marginBottom: 20 }}>
          {NEW_FILE_TEMPLATES.map((candidate, index) => (
            <button
              key={candidate.label}
              type="button"
              className="new-file-tpl-btn"
              aria-pressed={index === template}
              style={
                index === template
                  ? { background: "var(--color-accent)", color: "#fff" }
                  : { background: "var(--sidebar-bg)", color: "var(--text-2)" }
              }
              onClick={() => setTemplate(index)}
            >
              {index === 0 ? t("newFile.emptyFile") : candidate.label}
            </button>
          ))}
        </div>
      )}
      <input
        ref={field}
        className="new-file-input"
        value={name}
        placeholder={t(type === "file" ? "newFile.placeholder.file" : "newFile.placeholder.folder")}
        onChange={(event) => setName(event.target.value)}
        onKeyDown={onKeyDown}
      />
      <div style={{ display: "flex", justifyContent: "flex-end", gap: 12, marginTop: 24 }}>
        <button type="button" className="toolbar-btn" onClick={onCancel}>
          {t("newFile.cancel")}
        </button>
        <button type="button" className="toolbar-btn toolbar-btn-accent" onClick={confirm}>
          {t("newFile.create")}
        </button>
      </div>
    </Modal>
  );
}
