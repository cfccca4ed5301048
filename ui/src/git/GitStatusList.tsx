import type { GitFileStatus } from "../shell/nativeApi";
import { useI18n } from "../i18n";
import { splitByStage, statusColor } from "./gitPanelState";

export interface GitStatusListProps {
  files: GitFileStatus[];
  onStage: (path: string) => void;
  onUnstage: (path: string) => void;
}

// The changed files in two sections; a click on a row moves it to the other.
export function GitStatusList({ files, onStage, onUnstage }: GitStatusListProps) {
  const { t } = useI18n();
  if (files.length === 0) return <div className="git-no-changes">{t("git.noChanges")}</div>;
  const { staged, unstaged } = splitByStage(files);
  const section = (label: string, rows: GitFileStatus[], onClick: (path: string) => void, kind: string) =>
    rows.length > 0 && (
      <section className="git-file-section" data-section={kind}>
        <div className="git-section-label">{label}</div>
        {rows.map((file, i) => (
          <button
            type="button"
            key={`${file.path}-${i}`}
            className="git-file-row"
            title={file.path}
            data-path={file.path}
            onClick={() => onClick(file.path)}
          >
            <span className="git-status-badge" style={{ color: statusColor(file.status) }}>
              {file.status}
            </span>
            <span className="git-file-path">{file.path}</span>
          </button>
        ))}
      </section>
    );
  return (
    <div className="git-status-list">
      {section(t("git.staged"), staged, onUnstage, "staged")}
      {section(t("git.unstaged"), unstaged, onStage, "unstaged")}
    </div>
  );
}
