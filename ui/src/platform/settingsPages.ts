// What the settings dialog loads each time it opens and hands to its pages.
import type { Settings, SnapshotStats } from "./nativeApi";
import type { ShowToast } from "./toasts";

export const RETENTION_DAYS_STORAGE_KEY = "quirel-retention-days";
export const RETENTION_COUNT_STORAGE_KEY = "quirel-retention-count";
export const DEFAULT_RETENTION_DAYS = 30;
export const DEFAULT_RETENTION_COUNT = 100;

export interface Retention {
  days: number;
  count: number;
}

function storedWholeNumber(key: string, fallback: number): number {
  const value = Number.parseInt(localStorage.getItem(key) ?? "", 10);
  return Number.isNaN(value) ? fallback : value;
}

// The retention values kept in the browser, before the settings file is read.
export function storedRetention(): Retention {
  return {
    days: storedWholeNumber(RETENTION_DAYS_STORAGE_KEY, DEFAULT_RETENTION_DAYS),
    count: storedWholeNumber(RETENTION_COUNT_STORAGE_KEY, DEFAULT_RETENTION_COUNT),
  };
}

// The settings file's values, where it has them, replace the stored ones.
export function retentionFromSettings(settings: Settings, current: Retention): Retention {
  const pick = (value: unknown, fallback: number) =>
    typeof value === "number" && Number.isFinite(value) ? Math.trunc(value) : fallback;
  return { days: pick(settings.retention_days, current.days), count: pick(settings.retention_count, current.count) };
}

// The data page's properties: the values live in the dialog, which reloads
// them on every opening.
export interface DataPageProps {
  stats: SnapshotStats | null;
  onStatsChange: (stats: SnapshotStats) => void;
  retention: Retention;
  onRetentionChange: (retention: Retention) => void;
  onToast: ShowToast;
  onClose: () => void;
}
