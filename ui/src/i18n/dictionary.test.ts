import { describe, expect, it } from "vitest";
import { dictionaryParts, I18nDictionary, translate } from "./dictionary";
import type { DictionaryPart } from "./types";

const placeholders = (text: string) => [...text.matchAll(/\{([A-Za-z]+)\}/g)].map((m) => m[1]).sort();

describe("dictionary", () => {
  it("gives every key of every part both texts with the same placeholders, each once", () => {
    for (const [key, entry] of Object.entries(I18nDictionary as DictionaryPart)) {
      expect(entry.zh, key).not.toBe("");
      expect(entry.en, key).not.toBe("");
      expect(placeholders(entry.zh), key).toEqual(placeholders(entry.en));
      expect(new Set(placeholders(entry.en)).size, key).toBe(placeholders(entry.en).length);
    }
  });

  it("has no key in two parts", () => {
    const owners = new Map<string, string>();
    for (const [part, entries] of Object.entries(dictionaryParts)) {
      for (const key of Object.keys(entries)) {
        expect(owners.get(key), `${key} is in ${owners.get(key)} and ${part}`).toBeUndefined();
        owners.set(key, part);
      }
    }
  });

  it("builds the platform label into the shortcut texts", () => {
    expect(translate("en", "toolbar.open")).toBe("Open (Ctrl+O)");
    expect(translate("zh", "toolbar.devMode")).toBe("开发者模式 (Ctrl+D)");
    expect(translate("en", "welcome.quickOpen")).toBe("or press <kbd>Ctrl+O</kbd> to quick open");
  });
});

describe("translate", () => {
  it.each([
    ["a plain key", "en", "update.later", undefined, "Later"],
    ["the other language", "zh", "update.later", undefined, "稍后"],
    ["a filled placeholder", "en", "update.banner", { version: "2.9.0" }, "Quirel v2.9.0 is available"],
    ["a number value", "zh", "update.banner", { version: 3 }, "新版本 v3 已就绪"],
    ["a value with replacement patterns", "en", "toolbar.exportAs", { fmt: "$& $1 $$ $`" }, "Export as $& $1 $$ $`"],
    ["a value holding another placeholder", "en", "toolbar.exportAs", { fmt: "{version}", version: "x" }, "Export as {version}"],
    ["a placeholder without a value", "en", "update.banner", {}, "Quirel v{version} is available"],
    ["a value without a placeholder", "en", "update.later", { version: "1" }, "Later"],
    ["a missing key", "en", "nope.missing", { a: "1" }, "nope.missing"],
    ["an inherited property name", "en", "constructor", undefined, "constructor"],
  ] as const)("%s", (_case, lang, key, vars, expected) => {
    expect(translate(lang, key, vars)).toBe(expected);
  });

  it("fills only the first occurrence of a placeholder", () => {
    // No dictionary text repeats a placeholder; a missing key stands in as the text.
    expect(translate("en", "{n} and {n}", { n: "7" })).toBe("7 and {n}");
  });
});
