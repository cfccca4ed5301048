// Short texts for snapshot times and byte sizes.

import type { I18nContextValue } from "../i18n";

export type Translate = I18nContextValue["t"];

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

// The timeline writes older dates in the Chinese style whatever the language.
// Made on first use: building a date format loads the locale's data, a few
// milliseconds that start-up need not spend.
let olderDate: Intl.DateTimeFormat | null = null;
const olderDateFormat = () =>
  (olderDate ??= new Intl.DateTimeFormat("zh-CN", { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" }));

export function formatRelativeTime(time: string, t: Translate, now: number = Date.now()): string {
  const at = Date.parse(time);
  if (Number.isNaN(at)) return t("time.unknown");
  const age = now - at;
  const minutes = Math.floor(age / MINUTE);
  if (minutes < 1) return t("time.justNow");
  if (minutes < 60) return t("time.minutesAgo", { n: minutes });
  const hours = Math.floor(age / HOUR);
  if (hours < 24) return t("time.hoursAgo", { n: hours });
  const days = Math.floor(age / DAY);
  if (days < 7) return t("time.daysAgo", { n: days });
  return olderDateFormat().format(at);
}

export function formatByteSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}
