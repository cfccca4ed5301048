// Changes to settings.json. The file is written whole, so each change reads
// it, replaces its own keys and writes it back; changes run one after another
// so that two made at once never drop each other's keys. A change that
// changes nothing writes nothing (the theme is applied on every start).
import { loadSettings, saveSettings, type Settings } from "./nativeApi";

let pending: Promise<unknown> = Promise.resolve();

export function updateSettings(change: Settings): Promise<void> {
  const run = pending.then(async () => {
    const current = await loadSettings();
    const same = Object.entries(change).every(([key, value]) => JSON.stringify(current?.[key]) === JSON.stringify(value));
    if (!same) await saveSettings({ ...current, ...change });
  });
  pending = run.catch(() => undefined);
  return run;
}
