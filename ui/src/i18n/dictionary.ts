// The language dictionary: one part per interface area, merged here.
import { assistant } from "./dict/assistant";
import { documents } from "./dict/documents";
import { editor } from "./dict/editor";
import { enterprise } from "./dict/enterprise";
import { git } from "./dict/git";
import { mcp } from "./dict/mcp";
import { shell } from "./dict/shell";
import { terminal } from "./dict/terminal";
import type { DictionaryPart, Language } from "./types";

export const dictionaryParts = { shell, documents, editor, assistant, git, enterprise, mcp, terminal } satisfies Record<
  string,
  DictionaryPart
>;

export const I18nDictionary = { ...shell, ...documents, ...editor, ...assistant, ...git, ...enterprise, ...mcp, ...terminal };

export type TranslationKey = keyof typeof I18nDictionary;
export type TranslationValues = Record<string, string | number>;

const entries: DictionaryPart = I18nDictionary;

// The key's text in `lang` with the first "{name}" of each value's name
// replaced by the value, inserted literally. Placeholders are found in the
// dictionary text only, never inside an inserted value. A key without a text
// gives the key itself.
export function translate(lang: Language, key: string, vars?: TranslationValues): string {
  const text = Object.hasOwn(entries, key) ? entries[key][lang] || key : key;
  if (!vars) return text;
  const fills: { at: number; length: number; value: string }[] = [];
  for (const [name, value] of Object.entries(vars)) {
    const placeholder = `{${name}}`;
    const at = text.indexOf(placeholder);
    if (at >= 0) fills.push({ at, length: placeholder.length, value: String(value) });
  }
  fills.sort((a, b) => a.at - b.at);
  let result = "";
  let from = 0;
  for (const fill of fills) {
    result += text.slice(from, fill.at) + fill.value;
    from = fill.at + fill.length;
  }
  return result + text.slice(from);
}
