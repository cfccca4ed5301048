// The version bar under a text document: the current version's dot, then one
// per snapshot, newest first, and what is shown.
import { useState } from "react";
import { useI18n } from "../i18n";
import type { SnapshotInfo } from "../platform/nativeApi";
import { formatRelativeTime } from "./formatting";
import "./documents.css";

export const TIMELINE_FOLDED = 20;

export interface SnapshotTimelineProps {
  open: boolean;
  snapshots: SnapshotInfo[];
  activeSnapshotId: string | null;
  onSelectSnapshot: (id: string | null) => void;
}

export function SnapshotTimeline({ open, snapshots, activeSnapshotId, onSelectSnapshot }: SnapshotTimelineProps) {
  const { t } = useI18n();
  const [showAll, setShowAll] = useState(false);
  // A new list folds the bar back.
  const [listShown, setListShown] = useState(snapshots);
  if (listShown !== snapshots) {
    setListShown(snapshots);
    setShowAll(false);
  }

  const shown = showAll ? snapshots : snapshots.slice(0, TIMELINE_FOLDED);
  const currentShown = activeSnapshotId === null;
  const active = shown.find((snapshot) => snapshot.id === activeSnapshotId);

  return (
    <nav
      aria-label={t("timeline.nav")}
      className="snapshot-timeline"
      style={{
        height: open ? 48 : 0,
        borderTop: open ? "1px solid var(--border-s)" : "none",
        opacity: open ? 1 : 0,
      }}
    >
      <span className="timeline-label">{t("timeline.label")}</span>
      {shown.length === 0 ? (
        <span className="timeline-empty">{t("timeline.noRecords")}</span>
      ) : (
        <>
          <div className="timeline-dots">
            <button
              type="button"
              className={`timeline-dot${currentShown ? " timeline-dot-active" : ""}`}
              title={t("timeline.current")}
              aria-label={t("timeline.current")}
              onClick={() => onSelectSnapshot(null)}
            />
            {shown.map((snapshot) => {
              const when = formatRelativeTime(snapshot.created_at, t);
              return (
                <span key={snapshot.id} style={{ display: "contents" }}>
                  <span className="timeline-connector" />
                  <button
                    type="button"
                    className={`timeline-dot${snapshot.id === activeSnapshotId ? " timeline-dot-active" : ""}`}
                    title={when}
                    aria-label={when}
                    onClick={() => onSelectSnapshot(snapshot.id)}
                  />
                </span>
              );
            })}
            {snapshots.length > TIMELINE_FOLDED && !showAll && (
              <button type="button" className="timeline-more" onClick={() => setShowAll(true)}>
                {t("timeline.more", { count: snapshots.length - TIMELINE_FOLDED })}
              </button>
            )}
          </div>
          <span className="timeline-description">
            {currentShown ? (
              <span style={{ color: "var(--text)" }}>{t("timeline.current")}</span>
            ) : (
              <>
                <span style={{ fontWeight: 500, color: "var(--color-accent)" }}>{t("timeline.history")}</span>
                {` · ${active ? formatRelativeTime(active.created_at, t) : t("time.unknown")}`}
              </>
            )}
            <span style={{ color: "var(--text-3)" }}>{` · ${t("timeline.snapshots", { count: snapshots.length })}`}</span>
          </span>
        </>
      )}
    </nav>
  );
}
