import { useI18n } from "../i18n";

// Covers the content column while a document loads or an export runs.
export function BusyOverlay({ progress, onCancel }: { progress: string; onCancel: () => void }) {
  const { t } = useI18n();
  return (
    <div className="loading-overlay">
      <div className="loading-spinner" />
      {progress && (
        <div className="export-progress">
          <span>{progress}</span>
          <button type="button" className="toolbar-btn" onClick={onCancel}>
            {t("export.cancel")}
          </button>
        </div>
      )}
    </div>
  );
}
