import { useState, type KeyboardEvent } from "react";
import { useI18n } from "../i18n";
import { Modal } from "../platform/Modal";

// The tab only picks the example address shown in the empty URL field.
const TABS = [
  { id: "github", label: "GitHub", placeholder: "https://github.com/user/repo.git" },
  { id: "gitee", label: "Gitee", placeholder: "https://gitee.com/user/repo.git" },
  { id: "custom", label: "", placeholder: "" },
] as const;
type TabId = (typeof TABS)[number]["id"];

export interface GitRemoteDialogProps {
  publicKey: string | null;
  onClose: () => void;
  onAddRemote: (url: string) => void;
  onGenerateKey: (email: string) => void;
}

const onEnter = (action: () => void) => (event: KeyboardEvent<HTMLInputElement>) => {
  if (event.key !== "Enter" || event.nativeEvent.isComposing) return;
  event.preventDefault();
  action();
};

// Adds the remote "origin" and sets up an SSH key. Its fields start empty
// each time it opens; the public key belongs to the panel.
export function GitRemoteDialog({ publicKey, onClose, onAddRemote, onGenerateKey }: GitRemoteDialogProps) {
  const { t } = useI18n();
  const [tab, setTab] = useState<TabId>("github");
  const [url, setUrl] = useState("");
  const [sshOpen, setSshOpen] = useState(false);
  const [email, setEmail] = useState("");
  const trimmedUrl = url.trim();
  const trimmedEmail = email.trim();
  const addRemote = () => trimmedUrl && onAddRemote(trimmedUrl);
  const generateKey = () => trimmedEmail && onGenerateKey(trimmedEmail);
  const placeholder = (id: TabId) => TABS.find((entry) => entry.id === id)?.placeholder || t("gitRemote.repoUrl");

  return (
    <Modal
      title={t("gitRemote.title")}
      onClose={onClose}
      closeLabel={t("gitRemote.close")}
      className="git-remote-dialog"
    >
      <div className="git-remote-tabs" role="tablist">
        {TABS.map((entry) => (
          <button
            type="button"
            role="tab"
            key={entry.id}
            aria-selected={tab === entry.id}
            className={`git-remote-tab${tab === entry.id ? " active" : ""}`}
            onClick={() => setTab(entry.id)}
          >
            {entry.label || t("gitRemote.custom")}
          </button>
        ))}
      </div>
      <input
        className="ai-config-input git-remote-url"
        value={url}
        placeholder={placeholder(tab)}
        onChange={(event) => setUrl(event.target.value)}
        onKeyDown={onEnter(addRemote)}
      />
      <button type="button" className="git-link-btn" onClick={() => setSshOpen((open) => !open)}>
        {t(sshOpen ? "gitRemote.hideSsh" : "gitRemote.showSsh")}
      </button>
      {sshOpen && (
        <div className="git-ssh-section">
          <input
            className="ai-config-input"
            type="email"
            value={email}
            placeholder={t("gitRemote.emailPlaceholder")}
            onChange={(event) => setEmail(event.target.value)}
          />
          <button type="button" className="git-btn" disabled={!trimmedEmail} onClick={generateKey}>
            {t("gitRemote.generateSsh")}
          </button>
          {publicKey !== null && (
            <>
              <div className="git-public-key">{publicKey}</div>
              <button
                type="button"
                className="git-btn"
                onClick={() => void navigator.clipboard.writeText(publicKey).catch(() => {})}
              >
                {t("gitRemote.copyPublicKey")}
              </button>
            </>
          )}
        </div>
      )}
      <div className="git-remote-footer">
        <button type="button" className="git-btn" onClick={onClose}>
          {t("gitRemote.cancel")}
        </button>
        <button type="button" className="git-btn git-btn-primary" disabled={!trimmedUrl} onClick={addRemote}>
          {t("gitRemote.addRemote")}
        </button>
      </div>
    </Modal>
  );
}
