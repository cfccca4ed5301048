import { afterEach, describe, expect, it } from "vitest";
import { loadRecentDirs, loadStoredTheme, RECENT_DIRS_STORAGE_KEY, THEME_STORAGE_KEY, WelcomeDocument } from "./boot";

afterEach(() => localStorage.clear());

describe("loadStoredTheme", () => {
  it.each([
    [null, "github"],
    ["github", "github"],
    ["minimal", "minimal"],
    ["dark", "dark"],
    ["solarized", "github"],
    ["", "github"],
  ])("%s gives %s", (stored, expected) => {
    if (stored !== null) localStorage.setItem(THEME_STORAGE_KEY, stored);
    expect(loadStoredTheme()).toBe(expected);
  });
});

describe("loadRecentDirs", () => {
  it.each([
    ["nothing stored", null, []],
    ["seven folders", JSON.stringify(["/1", "/2", "/3", "/4", "/5", "/6", "/7"]), ["/1", "/2", "/3", "/4", "/5"]],
    ["text that is not JSON", "not json", []],
    ["JSON that is not a list", '{"a":1}', []],
    ["entries that are not texts", JSON.stringify(["/a", 3, null, "/b"]), ["/a", "/b"]],
  ])("%s", (_case, stored, expected) => {
    if (stored !== null) localStorage.setItem(RECENT_DIRS_STORAGE_KEY, stored);
    expect(loadRecentDirs()).toEqual(expected);
  });
});

describe("WelcomeDocument", () => {
  it("shows the shortcuts with this platform's labels and ends with a line break", () => {
    for (const row of ["| Ctrl+O | Open file |", "| Ctrl+E |", "| Ctrl+S | Save |", "| Ctrl+Shift+E | Quick export PDF |", "| Esc | Exit editing |"]) {
      expect(WelcomeDocument).toContain(row);
    }
    expect(WelcomeDocument.startsWith("# Welcome to Quirel\n\n")).toBe(true);
    expect(WelcomeDocument.endsWith("Supports Markdown, text, code, images, PDF, and Word files.\n")).toBe(true);
  });
});
