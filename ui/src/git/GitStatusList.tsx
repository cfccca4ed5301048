import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { GitFileStatus } from "../platform/nativeApi";
import { useI18n } from "../i18n";
import { splitByStage, statusColor } from "./gitPanelState";

export interface GitStatusListProps {
  files: GitFileStatus[];
  onStage: (path: string) => void;
  onUnstage: (path: string) => void;
}

// Rows drawn beyond each edge of the view, so that a short scroll shows no gap.
const OVERSCAN_ROWS = 20;
// Until a row has been measured; a page without layout (tests) keeps it.
const ESTIMATED_ROW_PX = 23;
const FALLBACK_VIEW_PX = 150;

interface Shown {
  rowHeight: number;
  // Scroll position and height of the list.
  top: number;
  height: number;
}

interface SectionProps {
  label: string;
  kind: "staged" | "unstaged";
  rows: GitFileStatus[];
  shown: Shown;
  onClick: (path: string) => void;
}

// One section's rows, of which only those near the list's view are in the
// page: a repository may list tens of thousands of changes.
function Section({ label, kind, rows, shown, onClick }: SectionProps) {
  const box = useRef<HTMLDivElement>(null);
  const [rowsTop, setRowsTop] = useState(0);
  // The list is the rows' offset parent.
  useLayoutEffect(() => setRowsTop(box.current?.offsetTop ?? 0));
  const { rowHeight } = shown;
  const first = Math.min(rows.length, Math.max(0, Math.floor((shown.top - rowsTop) / rowHeight) - OVERSCAN_ROWS));
  const last = Math.min(rows.length, Math.max(first, Math.ceil((shown.top + shown.height - rowsTop) / rowHeight) + OVERSCAN_ROWS));
  return (
    <section className="git-file-section" data-section={kind}>
      <div className="git-section-label">{label}</div>
      <div ref={box} style={{ paddingTop: first * rowHeight, paddingBottom: (rows.length - last) * rowHeight }}>
        {rows.slice(first, last).map((file, i) => (
          <button
            type="button"
            key={`${file.path}-${first + i}`}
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
      </div>
    </section>
  );
}

// The changed files in two sections; a click on a row moves it to the other.
export const GitStatusList = memo(function GitStatusList({ files, onStage, onUnstage }: GitStatusListProps) {
  const { t } = useI18n();
  const { staged, unstaged } = useMemo(() => splitByStage(files), [files]);
  const list = useRef<HTMLDivElement>(null);
  const [shown, setShown] = useState<Shown>({ rowHeight: ESTIMATED_ROW_PX, top: 0, height: FALLBACK_VIEW_PX });

  const measure = useCallback(() => {
    const area = list.current;
    if (!area) return;
    const row = area.querySelector<HTMLElement>(".git-file-row");
    const next = {
      rowHeight: row?.getBoundingClientRect().height || ESTIMATED_ROW_PX,
      top: area.scrollTop,
      height: area.clientHeight || FALLBACK_VIEW_PX,
    };
    setShown((old) => (old.rowHeight === next.rowHeight && old.top === next.top && old.height === next.height ? old : next));
  }, []);
  useLayoutEffect(measure, [files, measure]);

  if (files.length === 0) return <div className="git-no-changes">{t("git.noChanges")}</div>;
  const section = (label: string, kind: SectionProps["kind"], rows: GitFileStatus[], onClick: (path: string) => void) =>
    rows.length > 0 && <Section label={label} kind={kind} rows={rows} shown={shown} onClick={onClick} />;
  return (
    <div ref={list} className="git-status-list" onScroll={measure}>
      {section(t("git.staged"), "staged", staged, onUnstage)}
      {section(t("git.unstaged"), "unstaged", unstaged, onStage)}
    </div>
  );
});
