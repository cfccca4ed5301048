import { afterEach, describe, expect, it } from "vitest";
import { retentionFromSettings, RETENTION_COUNT_STORAGE_KEY, RETENTION_DAYS_STORAGE_KEY, storedRetention } from "./settingsPages";

afterEach(() => localStorage.clear());

describe("retention values", () => {
  it.each([
    ["nothing stored", null, null, { days: 30, count: 100 }],
    ["stored whole numbers", "7", "20", { days: 7, count: 20 }],
    ["text that is no number", "soon", "", { days: 30, count: 100 }],
  ])("read from the browser: %s", (_case, days, count, expected) => {
    if (days !== null) localStorage.setItem(RETENTION_DAYS_STORAGE_KEY, days);
    if (count !== null) localStorage.setItem(RETENTION_COUNT_STORAGE_KEY, count);
    expect(storedRetention()).toEqual(expected);
  });

  it.each([
    ["both present", { retention_days: 9, retention_count: 50 }, { days: 9, count: 50 }],
    ["neither present", { theme: "dark" }, { days: 7, count: 20 }],
    ["null values", { retention_days: null, retention_count: null }, { days: 7, count: 20 }],
    ["only days", { retention_days: 1 }, { days: 1, count: 20 }],
  ])("replaced by the settings file: %s", (_case, settings, expected) => {
    expect(retentionFromSettings(settings, { days: 7, count: 20 })).toEqual(expected);
  });
});
