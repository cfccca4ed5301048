import { useState, type KeyboardEvent } from "react";
import { useI18n } from "../i18n";

export interface GitCommitFormProps {
  // The repository's folder, under which an unsent message is kept.
  folder: string;
  hasStaged: boolean;
  busy: boolean;
  // Answers whether the commit was made.
  onCommit: (message: string) => Promise<boolean>;
  onPush: () => void;
  onPull: () => void;
}

// Unsent messages by repository folder: closing the panel keeps them.
const unsentMessages = new Map<string, string>();

// The commit message with Commit, Push and Pull. The message is emptied once
// the commit has been made; a failed commit leaves it to be mended.
export function GitCommitForm({ folder, hasStaged, busy, onCommit, onPush, onPull }: GitCommitFormProps) {
  const { t } = useI18n();
  const [message, setShownMessage] = useState(() => unsentMessages.get(folder) ?? "");
  const setMessage = (change: (current: string) => string) =>
    setShownMessage((current) => {
      const next = change(current);
      if (next) unsentMessages.set(folder, next);
      else unsentMessages.delete(folder);
      return next;
    });
  const trimmed = message.trim();
  const submit = () => {
    if (!trimmed) return;
    void onCommit(trimmed).then((committed) => {
      if (committed) setMessage((current) => (current.trim() === trimmed ? "" : current));
    });
  };
  // Enter commits even with nothing staged, so that git's own answer shows.
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter" || event.nativeEvent.isComposing) return;
    event.preventDefault();
    submit();
  };
  return (
    <div className="git-commit-form">
      <input
        className="ai-config-input"
        value={message}
        placeholder={t("git.commitPlaceholder")}
        disabled={busy}
        onChange={(event) => {
          const typed = event.target.value;
          setMessage(() => typed);
        }}
        onKeyDown={onKeyDown}
      />
      <div className="git-commit-buttons">
        <button type="button" className="git-btn git-btn-primary git-commit-btn" disabled={!hasStaged || !trimmed || busy} onClick={submit}>
          Commit
        </button>
        <button type="button" className="git-btn" disabled={busy} onClick={onPush}>
          Push
        </button>
        <button type="button" className="git-btn" disabled={busy} onClick={onPull}>
          Pull
        </button>
      </div>
    </div>
  );
}
