import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useI18n } from "../i18n";
import { Modal } from "../platform/Modal";
import { invoke, listen } from "../platform/nativeApi";
import { useFocusTrap } from "../platform/useFocusTrap";
import { markedCommand, MarkedPieces } from "./MarkedCommand";
import "./assistant.css";

// The host's limit for an answer; the dialog denies by itself at the same time.
export const SHELL_CONFIRM_TIMEOUT_MS = 60_000;

interface ShellConfirmRequest {
  command: string;
  request_id: string;
}

function respond(request: ShellConfirmRequest, approved: boolean): void {
  invoke("shell_confirm_response", { requestId: request.request_id, approved }).catch(() => {});
}

// Whether the box holds more than it shows.
const overflows = (element: HTMLElement) =>
  element.scrollHeight > element.clientHeight + 1 || element.scrollWidth > element.clientWidth + 1;

// Asks the user to allow or deny a risky shell command of the assistant.
// Each answer names the request it was shown for, so it can never approve a
// later command. The dialog takes the focus on Deny, so a key pressed by
// habit never allows; Escape denies; the focus goes back where it was. A
// command too long to be shown whole can only be denied.
export function ShellConfirmDialog() {
  const { t } = useI18n();
  const [request, setRequest] = useState<ShellConfirmRequest | null>(null);
  const [scrolls, setScrolls] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const showing = useRef(false);
  const returnFocus = useRef<HTMLElement | null>(null);
  const commandBox = useRef<HTMLPreElement>(null);
  const denyButton = useRef<HTMLButtonElement>(null);
  const shown = request !== null;
  const trap = useFocusTrap(shown);
  const marked = useMemo(() => (request ? markedCommand(request.command) : null), [request]);

  const stopTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  useEffect(() => {
    let active = true;
    const subscription = listen<ShellConfirmRequest>("shell-confirm", ({ payload }) => {
      if (!active) return;
      const next = { command: String(payload.command ?? ""), request_id: String(payload.request_id ?? "") };
      stopTimer();
      if (!showing.current && document.activeElement instanceof HTMLElement) returnFocus.current = document.activeElement;
      showing.current = true;
      setRequest(next);
      timer.current = setTimeout(() => {
        timer.current = null;
        showing.current = false;
        respond(next, false);
        setRequest(null);
      }, SHELL_CONFIRM_TIMEOUT_MS);
    });
    return () => {
      active = false;
      stopTimer();
      subscription.then((unlisten) => unlisten());
    };
  }, []);

  // After the trap's own focusing: Deny comes first. Hidden again, the focus
  // goes back to where the request found it.
  useEffect(() => {
    if (!shown) return;
    denyButton.current?.focus();
    return () => {
      const target = returnFocus.current;
      returnFocus.current = null;
      if (target?.isConnected) target.focus();
    };
  }, [shown]);

  useLayoutEffect(() => {
    setScrolls(commandBox.current !== null && overflows(commandBox.current));
  }, [request]);

  const answer = useCallback(
    (approved: boolean) => {
      if (!request) return;
      stopTimer();
      showing.current = false;
      respond(request, approved);
      setRequest(null);
    },
    [request],
  );

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    event.stopPropagation();
    answer(false);
  };

  if (!request || !marked) return null;
  return (
    <div onKeyDown={onKeyDown}>
      <Modal title={t("shellConfirm.title")} onClose={() => answer(false)} className="shell-confirm" boxRef={trap}>
        <p className="shell-confirm-message">{t("shellConfirm.message")}</p>
        <pre ref={commandBox} className="shell-confirm-command" tabIndex={0}>
          <MarkedPieces pieces={marked.pieces} />
        </pre>
        {!marked.whole && <p className="shell-confirm-scrolls">{t("shellConfirm.tooLong", { count: request.command.length })}</p>}
        {marked.whole && scrolls && <p className="shell-confirm-scrolls">{t("shellConfirm.scrolls")}</p>}
        <div className="ai-dialog-buttons">
          <button ref={denyButton} type="button" className="toolbar-btn shell-confirm-btn" onClick={() => answer(false)}>
            {t("shellConfirm.deny")}
          </button>
          <button
            type="button"
            className="toolbar-btn toolbar-btn-accent shell-confirm-btn"
            disabled={!marked.whole}
            onClick={() => answer(true)}
          >
            {t("shellConfirm.allow")}
          </button>
        </div>
      </Modal>
    </div>
  );
}
