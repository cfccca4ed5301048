import { useCallback, useEffect, useRef, useState } from "react";
import { useI18n } from "../i18n";
import { Modal } from "../platform/Modal";
import { invoke, listen } from "../platform/nativeApi";
import "./assistant.css";

// The host's limit for an answer; the dialog denies by itself at the same time.
export const SHELL_CONFIRM_TIMEOUT_MS = 60_000;

interface ShellConfirmRequest {
  command: string;
  request_id: string;
}

// Characters that would hide or disguise part of a command: control
// characters, and the invisible and direction-changing ones.
const HIDDEN = /[\u0000-\u001f\u007f-\u009f\u200b-\u200f\u2028\u2029\u202a-\u202e\u2060-\u2064\u2066-\u2069\ufeff]/u;
const NAMED: Record<string, string> = { "\n": "\\n", "\t": "\\t", "\r": "\\r" };

export interface CommandPiece {
  text: string;
  // Shown in place of a character that would not show by itself.
  marker: boolean;
}

const markerOf = (character: string) =>
  NAMED[character] ?? `\\u{${character.codePointAt(0)!.toString(16).toUpperCase().padStart(4, "0")}}`;

// The command as it is shown: every hidden character as a marker, a run of
// line feeds as markers followed by one real line break, so neither blank
// lines nor invisible characters can push a part of it out of sight.
export function commandPieces(command: string): CommandPiece[] {
  const pieces: CommandPiece[] = [];
  let plain = "";
  const characters = [...command];
  characters.forEach((character, index) => {
    if (!HIDDEN.test(character)) {
      plain += character;
      return;
    }
    if (plain) pieces.push({ text: plain, marker: false });
    plain = "";
    pieces.push({ text: markerOf(character), marker: true });
    if (character === "\n" && characters[index + 1] !== "\n" && index + 1 < characters.length) plain = "\n";
  });
  if (plain) pieces.push({ text: plain, marker: false });
  return pieces;
}

function respond(request: ShellConfirmRequest, approved: boolean): void {
  invoke("shell_confirm_response", { requestId: request.request_id, approved }).catch(() => {});
}

// Asks the user to allow or deny a risky shell command of the assistant.
// Each answer names the request it was shown for, so it can never approve a
// later command.
export function ShellConfirmDialog() {
  const { t } = useI18n();
  const [request, setRequest] = useState<ShellConfirmRequest | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const stopTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  useEffect(() => {
    let active = true;
    const subscription = listen<ShellConfirmRequest>("shell-confirm", ({ payload }) => {
      if (!active) return;
      const shown = { command: String(payload.command ?? ""), request_id: String(payload.request_id ?? "") };
      stopTimer();
      setRequest(shown);
      timer.current = setTimeout(() => {
        timer.current = null;
        respond(shown, false);
        setRequest(null);
      }, SHELL_CONFIRM_TIMEOUT_MS);
    });
    return () => {
      active = false;
      stopTimer();
      subscription.then((unlisten) => unlisten());
    };
  }, []);

  const answer = useCallback(
    (approved: boolean) => {
      if (!request) return;
      stopTimer();
      respond(request, approved);
      setRequest(null);
    },
    [request],
  );

  if (!request) return null;
  return (
    <Modal title={t("shellConfirm.title")} onClose={() => answer(false)} className="shell-confirm">
      <p className="shell-confirm-message">{t("shellConfirm.message")}</p>
      <pre className="shell-confirm-command" tabIndex={0}>
        {commandPieces(request.command).map((piece, index) =>
          piece.marker ? (
            <span key={index} className="shell-confirm-marker">
              {piece.text}
            </span>
          ) : (
            piece.text
          ),
        )}
      </pre>
      <div className="ai-dialog-buttons">
        <button type="button" className="toolbar-btn shell-confirm-btn" onClick={() => answer(false)}>
          {t("shellConfirm.deny")}
        </button>
        <button type="button" className="toolbar-btn toolbar-btn-accent shell-confirm-btn" onClick={() => answer(true)}>
          {t("shellConfirm.allow")}
        </button>
      </div>
    </Modal>
  );
}
