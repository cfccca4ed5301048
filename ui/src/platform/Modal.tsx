import type { CSSProperties, ReactNode, Ref } from "react";
import { useI18n } from "../i18n";
import { CloseIcon } from "./icons";

export interface ModalProps {
  title: string;
  onClose: () => void;
  className?: string;
  style?: CSSProperties;
  boxRef?: Ref<HTMLDivElement>;
  // The close button's accessible label; the common "Close" when not given.
  closeLabel?: string;
  // The box itself can hold the focus.
  focusable?: boolean;
  children: ReactNode;
}

// The one look of modal dialogs: a dimmed backdrop that closes on a click,
// a centred box, a title row with a close button.
export function Modal({ title, onClose, className = "", style, boxRef, closeLabel, focusable, children }: ModalProps) {
  const { t } = useI18n();
  return (
    <div className="shortcuts-backdrop" onClick={onClose}>
      <div
        ref={boxRef}
        className={`shortcuts-modal ${className}`.trim()}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        tabIndex={focusable ? -1 : undefined}
        style={style}
        onClick={(event) => event.stopPropagation()}
      >
        <div style={{ display: "flex", alignItems: "flex-start", justifyContent: "space-between", gap: 12 }}>
          <h3>{title}</h3>
          <button type="button" className="sidebar-action-btn" aria-label={closeLabel ?? t("ai.close")} onClick={onClose}>
            <CloseIcon />
          </button>
        </div>
        {children}
      </div>
    </div>
  );
}
