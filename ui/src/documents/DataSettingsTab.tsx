// The "data" page of the settings dialog: snapshot statistics, the retention
// settings, a clean-up on request.
import { useState } from "react";
import { useI18n } from "../i18n";
import { cleanupSnapshots, getSnapshotStats } from "../platform/nativeApi";
import { updateSettings } from "../platform/settingsFile";
import { RETENTION_COUNT_STORAGE_KEY, RETENTION_DAYS_STORAGE_KEY, type DataPageProps } from "../platform/settingsPages";
import { formatByteSize } from "./formatting";
import { RETENTION_COUNT_LIMITS, RETENTION_DAYS_LIMITS, retentionFieldValue } from "./retention";
import "./documents.css";

function RetentionField({ label, value, limits, onChange }: {
  label: string;
  value: number;
  limits: { fallback: number; max: number };
  onChange: (value: number) => void;
}) {
  return (
    <label>
      <span style={{ fontSize: 12, color: "var(--text-2)", marginRight: 8 }}>{label}</span>
      <input
        type="number"
        className="new-file-input"
        style={{ width: 70, margin: 0 }}
        min={1}
        max={limits.max}
        value={value}
        onChange={(event) => onChange(retentionFieldValue(event.target.value, limits))}
      />
    </label>
  );
}

export function DataSettingsTab({ stats, onStatsChange, retention, onRetentionChange, onToast, onClose }: DataPageProps) {
  const { t } = useI18n();
  const [cleaning, setCleaning] = useState(false);

  const cleanUp = async () => {
    setCleaning(true);
    try {
      const removed = await cleanupSnapshots(retention.days, retention.count);
      onToast(t("settings.cleanupDone", { n: removed }));
      getSnapshotStats().then(onStatsChange, () => {});
    } catch {
      onToast(t("toast.createFailed"));
    } finally {
      setCleaning(false);
    }
  };

  const save = async () => {
    localStorage.setItem(RETENTION_DAYS_STORAGE_KEY, String(retention.days));
    localStorage.setItem(RETENTION_COUNT_STORAGE_KEY, String(retention.count));
    await updateSettings({ retention_days: retention.days, retention_count: retention.count }).catch(() => {});
    onToast(t("settings.settingsSaved"));
    onClose();
  };

  return (
    <div>
      <div style={{ fontSize: 12.5, color: "var(--text-2)", marginBottom: 12 }}>
        {`${t("settings.snapshotStats")}: `}
        {stats
          ? t("settings.snapshotCount", { count: stats.count, size: formatByteSize(stats.size_bytes) })
          : t("settings.loading")}
      </div>
      <div style={{ display: "flex", alignItems: "center", gap: 12, marginBottom: 12 }}>
        <RetentionField
          label={t("settings.retentionDays")}
          value={retention.days}
          limits={RETENTION_DAYS_LIMITS}
          onChange={(days) => onRetentionChange({ ...retention, days })}
        />
        <RetentionField
          label={t("settings.retentionCount")}
          value={retention.count}
          limits={RETENTION_COUNT_LIMITS}
          onChange={(count) => onRetentionChange({ ...retention, count })}
        />
      </div>
      <button type="button" className="toolbar-btn" style={{ fontSize: 12, marginTop: 20 }} disabled={cleaning} onClick={cleanUp}>
        {t(cleaning ? "settings.cleaning" : "settings.cleanupNow")}
      </button>
      <div style={{ display: "flex", justifyContent: "flex-end", marginTop: 16 }}>
        <button type="button" className="toolbar-btn toolbar-btn-accent" onClick={save}>
          {t("settings.save")}
        </button>
      </div>
    </div>
  );
}
