export type Language = "zh" | "en";

export const LANGUAGES: readonly Language[] = ["zh", "en"];

export function isLanguage(value: unknown): value is Language {
  return value === "zh" || value === "en";
}

// One key's texts. A text may hold "{name}" placeholders, the same in both.
export interface DictionaryEntry {
  zh: string;
  en: string;
}

// One area's share of the dictionary (one file per area under dict/).
export type DictionaryPart = Record<string, DictionaryEntry>;
