// Shown when the open document changed on disk while it has unsaved edits.
import { useEffect, useRef } from "react";
import { useI18n } from "../i18n";
import { Modal } from "../platform/Modal";

export interface ConflictDialogProps {
  fileName: string;
  onKeepMine: () => void;
  onAcceptExternal: () => void;
  onDismiss: () => void;
}

export function ConflictDialog({ fileName, onKeepMine, onAcceptExternal, onDismiss }: ConflictDialogProps) {
  const { t } = useI18n();
  // The box takes the focus, so that keys typed on meet neither the document
  // behind it nor a button.
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => box.current?.focus(), []);
  const choose = (action: () => void) => () => {
    action();
    onDismiss();
  };
  return (
    <Modal title={t("conflict.title")} onClose={onDismiss} style={{ minWidth: 360 }} boxRef={box} focusable>
      <p style={{ margin: "0 0 20px", fontSize: 13, color: "var(--text-2)", lineHeight: 1.6 }}>
        {t("conflict.message", { name: fileName })}
      </p>
      <div style={{ display: "flex", flexDirection: "column", gap: 10 }}>
        <button type="button" className="toolbar-btn" style={{ justifyContent: "center" }} onClick={choose(onKeepMine)}>
          {t("conflict.keepMine")}
        </button>
        <button
          type="button"
          className="toolbar-btn"
          style={{ justifyContent: "center" }}
          onClick={choose(onAcceptExternal)}
        >
          {t("conflict.acceptExternal")}
        </button>
        <button
          type="button"
          onClick={onDismiss}
          style={{
            fontSize: 12,
            padding: "8px 0",
            background: "transparent",
            border: "none",
            color: "var(--text-3)",
            cursor: "pointer",
            fontFamily: "inherit",
          }}
        >
          {t("conflict.later")}
        </button>
      </div>
    </Modal>
  );
}
