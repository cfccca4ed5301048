// Changes to settings.json. The host owns the file's one read-change-write,
// so a change made here and the terminal providers' save never drop each
// other's keys; a change that changes nothing writes nothing (the theme is
// applied on every start).
import { updateSettingsFile, type Settings } from "./nativeApi";

export function updateSettings(change: Settings): Promise<void> {
  return updateSettingsFile(change).then(() => undefined);
}
