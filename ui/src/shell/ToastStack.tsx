import { CloseIcon } from "../platform/icons";
import { VISIBLE_TOASTS, type Toast } from "../platform/toasts";

export function ToastStack({ toasts, onDismiss }: { toasts: Toast[]; onDismiss: (id: string) => void }) {
  return (
    <div className="toast-container" role="status" aria-live="polite">
      {toasts.slice(0, VISIBLE_TOASTS).map((toast) => (
        <div key={toast.id} className={`toast-item toast-${toast.severity}`}>
          <span>{toast.message}</span>
          {toast.severity === "error" && (
            <button type="button" className="toast-close" aria-label="Close" onClick={() => onDismiss(toast.id)}>
              <CloseIcon size={12} />
            </button>
          )}
        </div>
      ))}
    </div>
  );
}
