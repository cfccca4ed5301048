import { useCallback, useEffect, useRef, useState } from "react";
import { useI18n, type TranslationKey } from "../i18n";
import { CloseIcon, GitIcon } from "../platform/icons";
import {
  gitCommit,
  gitInit,
  gitPull,
  gitPush,
  gitRemoteAdd,
  gitRemoteList,
  gitStage,
  gitStatus,
  gitUnstage,
  setupSshKey,
  type GitFileStatus,
  type GitRemoteInfo,
} from "../platform/nativeApi";
import { GitCommitForm } from "./GitCommitForm";
import { afterStaging, failureText, nextSelectedRemote } from "./gitPanelState";
import { GitRemoteDialog } from "./GitRemoteDialog";
import { GitStatusList } from "./GitStatusList";
import "./git.css";

export interface GitPanelProps {
  cwd: string;
  visible: boolean;
  onToast: (message: string) => void;
  onClose: () => void;
}

// The popup for the workspace folder's repository: branch, changed files,
// commit, push and pull, the remote and the SSH key, or the offer to
// initialise a repository. Its state outlives hiding; each opening refreshes.
export function GitPanel({ cwd, visible, onToast, onClose }: GitPanelProps) {
  const { t } = useI18n();
  const [isRepo, setIsRepo] = useState(false);
  const [branch, setBranch] = useState("");
  const [files, setFiles] = useState<GitFileStatus[]>([]);
  const [remotes, setRemotes] = useState<GitRemoteInfo[]>([]);
  const [busy, setBusy] = useState(false);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [publicKey, setPublicKey] = useState<string | null>(null);
  const [selectedRemote, setSelectedRemote] = useState("");
  const popup = useRef<HTMLDivElement>(null);
  const latest = useRef({ cwd, onClose });
  latest.current = { cwd, onClose };

  // Answers for a folder that is no longer the panel's are dropped, and so is
  // a status asked for before a later one or before a row was moved here.
  const statusGeneration = useRef(0);
  const refresh = useCallback(async () => {
    if (!cwd) return;
    const generation = ++statusGeneration.current;
    const status = await gitStatus(cwd).catch(() => null);
    if (!status || latest.current.cwd !== cwd || generation !== statusGeneration.current) return;
    setIsRepo(status.is_repo);
    setBranch(status.branch ?? "");
    setFiles(status.files ?? []);
    if (!status.is_repo) return;
    const list = await gitRemoteList(cwd).catch((): GitRemoteInfo[] => []);
    if (latest.current.cwd !== cwd) return;
    setRemotes(list);
    setSelectedRemote((selected) => nextSelectedRemote(list, selected));
  }, [cwd]);

  useEffect(() => {
    if (visible) void refresh();
  }, [visible, refresh]);

  useEffect(() => {
    if (!visible) return;
    const onKeyDown = (event: KeyboardEvent) => event.key === "Escape" && latest.current.onClose();
    const onMouseDown = (event: MouseEvent) => {
      if (!popup.current?.contains(event.target as Node)) latest.current.onClose();
    };
    document.addEventListener("keydown", onKeyDown);
    document.addEventListener("mousedown", onMouseDown);
    return () => {
      document.removeEventListener("keydown", onKeyDown);
      document.removeEventListener("mousedown", onMouseDown);
    };
  }, [visible]);

  // One action: the call, one message on failure, then its own follow-up.
  const perform = async <T,>(
    call: () => Promise<T>,
    failure: TranslationKey,
    then: (value: T) => unknown,
    marksBusy = false,
    shown: (text: string) => string = (text) => text,
  ) => {
    if (marksBusy) setBusy(true);
    let value: T;
    try {
      value = await call();
    } catch (error) {
      onToast(shown(failureText(error, t(failure))));
      return;
    } finally {
      if (marksBusy) setBusy(false);
    }
    await then(value);
  };

  const toastAndRefresh = (key: TranslationKey) => () => {
    onToast(t(key));
    return refresh();
  };
  const init = () =>
    perform(() => gitInit(cwd), "git.initFailed", async () => {
      onToast(t("git.repoInited"));
      await refresh();
      setDialogOpen(true);
    }, true);
  // The row moves at once, as git in a large repository takes its time; the
  // status that follows confirms it, and a refusal puts the rows back.
  const move = async (path: string, staged: boolean) => {
    const predicted = afterStaging(files, path, staged);
    statusGeneration.current++;
    setFiles(predicted);
    let moved = false;
    await perform(() => (staged ? gitStage : gitUnstage)(cwd, [path]), "git.opFailed", () => {
      moved = true;
      return refresh();
    });
    if (!moved) setFiles((shown) => (shown === predicted ? files : shown));
  };
  const stage = (path: string) => move(path, true);
  const unstage = (path: string) => move(path, false);
  // The list keeps the same handlers, so that only new files redraw it.
  const rowActions = useRef({ stage, unstage });
  rowActions.current = { stage, unstage };
  const stageRow = useCallback((path: string) => void rowActions.current.stage(path), []);
  const unstageRow = useCallback((path: string) => void rowActions.current.unstage(path), []);
  // Git's error can run to many lines: the toast shows the first (the host
  // logs it whole); the form keeps the message unless the commit was made.
  const commit = async (message: string) => {
    let committed = false;
    const done = toastAndRefresh("git.committed");
    await perform(() => gitCommit(cwd, message), "git.commitFailed", () => {
      committed = true;
      return done();
    }, true, (text) => text.split("\n")[0]);
    return committed;
  };
  const push = () => perform(() => gitPush(cwd, selectedRemote), "git.pushFailed", () => onToast(t("git.pushed")), true);
  const pull = () => perform(() => gitPull(cwd, selectedRemote), "git.pullFailed", toastAndRefresh("git.pulled"), true);
  const addRemote = (url: string) =>
    perform(() => gitRemoteAdd(cwd, "origin", url), "git.addFailed", () => {
      onToast(t("git.remoteAdded"));
      setDialogOpen(false);
      return refresh();
    });
  const generateKey = (email: string) =>
    perform(() => setupSshKey(email), "git.genFailed", (key) => {
      setPublicKey(key);
      onToast(t("git.sshGenerated"));
    });

  if (!visible) return null;
  return (
    <div className="git-panel-layer">
      <div ref={popup} className="git-panel" role="dialog" aria-label="Git">
        <div className="git-panel-header">
          <GitIcon size={14} />
          <span className="git-panel-title">Git</span>
          {isRepo && branch && <span className="git-branch-badge">{branch}</span>}
          <span style={{ flex: 1 }} />
          <button type="button" className="sidebar-action-btn" aria-label={t("ai.close")} onClick={onClose}>
            <CloseIcon />
          </button>
        </div>
        <div className="git-panel-folder" title={cwd}>
          {cwd}
        </div>
        <div className="git-panel-body">
          {isRepo ? (
            <>
              {remotes.length === 0 && (
                <button type="button" className="git-link-btn" onClick={() => setDialogOpen(true)}>
                  {t("git.configRemote")}
                </button>
              )}
              {remotes.length > 1 && (
                <label className="git-remote-select">
                  <span>{t("git.selectRemote")}</span>
                  <select value={selectedRemote} onChange={(event) => setSelectedRemote(event.target.value)}>
                    {remotes.map((remote) => (
                      <option key={remote.name} value={remote.name}>
                        {`${remote.name} (${remote.url})`}
                      </option>
                    ))}
                  </select>
                </label>
              )}
              <GitStatusList files={files} onStage={stageRow} onUnstage={unstageRow} />
              <GitCommitForm
                key={cwd}
                folder={cwd}
                hasStaged={files.some((file) => file.staged)}
                busy={busy}
                onCommit={commit}
                onPush={push}
                onPull={pull}
              />
            </>
          ) : (
            <div className="git-not-repo">
              <p>{t("git.notInit")}</p>
              <button type="button" className="git-btn git-btn-primary" disabled={busy} onClick={init}>
                {t("git.initRepo")}
              </button>
            </div>
          )}
        </div>
        {dialogOpen && (
          <GitRemoteDialog
            publicKey={publicKey}
            onClose={() => setDialogOpen(false)}
            onAddRemote={addRemote}
            onGenerateKey={generateKey}
          />
        )}
      </div>
    </div>
  );
}
