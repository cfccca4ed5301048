// Terminal providers: named sets of variables for new terminals, kept in the
// settings under "terminal_providers" with their values in the credential
// store (the host joins and splits them).
import type { EnvVar, TerminalProvider } from "../platform/nativeApi";

export type { TerminalProvider };

export const PICKER_LIMIT = 50;

// Shown for a value the credential store could not give; the store keeps it.
export const STORE_UNAVAILABLE = "The credential store was unavailable";

// The variables a new terminal gets: one whose value could not be read and
// that this run never knew is left out rather than set empty.
export function launchVariables(envVars: EnvVar[]): EnvVar[] {
  return envVars.filter((row) => !(row.unknown && row.value === "")).map(({ key, value }) => ({ key, value }));
}
export const PICKER_VALUE_LENGTH = 40;

export function providerId(now = Date.now()): string {
  return now.toString(36);
}

export function importedProviderId(now = Date.now()): string {
  return providerId(now) + Math.random().toString(36).slice(2, 5);
}

export function defaultProvider(providers: TerminalProvider[]): TerminalProvider | undefined {
  return providers.find((provider) => provider.isDefault);
}

// Adds or replaces `saved`; a new default clears every other one.
export function saveProvider(providers: TerminalProvider[], saved: TerminalProvider, adding: boolean): TerminalProvider[] {
  const record = adding && !saved.id ? { ...saved, id: providerId() } : saved;
  const list = adding ? [...providers, record] : providers.map((provider) => (provider.id === record.id ? record : provider));
  return record.isDefault ? list.map((provider) => (provider === record ? provider : { ...provider, isDefault: false })) : list;
}

// What the editor's confirm hands on: null while the name is blank.
export function editedProvider(
  provider: TerminalProvider,
  name: string,
  rows: EnvVar[],
  isDefault: boolean,
): TerminalProvider | null {
  if (!name.trim()) return null;
  return { ...provider, name: name.trim(), envVars: rows.filter((row) => row.key.trim() !== ""), isDefault };
}

// The picker's choice: replaces the value of a row with that key, else
// fills the first row whose key is blank, else appends a row.
export function chooseVariable(rows: EnvVar[], key: string, value: string): EnvVar[] {
  const same = rows.findIndex((row) => row.key === key);
  const blank = same >= 0 ? same : rows.findIndex((row) => row.key.trim() === "");
  if (blank < 0) return [...rows, { key, value }];
  return rows.map((row, i) => (i === blank ? { key, value } : row));
}

export function pickerEntries(entries: [string, string][], filter: string): [string, string][] {
  const wanted = filter.toLowerCase();
  const shown = wanted ? entries.filter(([name]) => name.toLowerCase().includes(wanted)) : entries;
  return shown.slice(0, PICKER_LIMIT);
}

export function shortValue(value: string): string {
  const characters = Array.from(value);
  return characters.length > PICKER_VALUE_LENGTH ? characters.slice(0, PICKER_VALUE_LENGTH).join("") + "…" : value;
}
