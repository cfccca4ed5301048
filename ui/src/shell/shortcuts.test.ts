import { describe, expect, it } from "vitest";
import { matchShortcut, MENU_ACTIONS, type KeyPress } from "./shortcuts";

const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  key,
  code: "",
  ctrlKey: false,
  shiftKey: false,
  altKey: false,
  metaKey: false,
  ...mods,
});
const ctrl = (key: string, mods: Partial<KeyPress> = {}) => press(key, { ctrlKey: true, ...mods });

const idle = { isEditing: false, devMode: false };
const editingDev = { isEditing: true, devMode: true };

describe("keyboard shortcuts", () => {
  it.each([
    ["Ctrl+O", ctrl("o"), idle, "openFromPanel", true],
    ["Ctrl+Shift+O opens too", ctrl("O", { shiftKey: true }), idle, "openFromPanel", true],
    ["Ctrl+E", ctrl("e"), idle, "cycleViewMode", true],
    ["Ctrl+F", ctrl("f"), idle, "toggleFind", true],
    ["Ctrl+S", ctrl("s"), idle, "saveDocument", true],
    ["Ctrl+Shift+E exports", ctrl("E", { shiftKey: true }), idle, "exportPdf", true],
    ["Escape while editing", press("Escape"), editingDev, "exitEditing", false],
    ["Ctrl+D", ctrl("d"), idle, "toggleDevMode", true],
    ["Ctrl+Shift+D toggles too", ctrl("D", { shiftKey: true }), idle, "toggleDevMode", true],
    ["Ctrl+` in developer mode", ctrl("`", { code: "Backquote" }), editingDev, "toggleTerminal", true],
    ["Ctrl+` without developer mode is only prevented", ctrl("`", { code: "Backquote" }), idle, null, true],
    ["Ctrl+Shift+L in developer mode", ctrl("L", { shiftKey: true }), editingDev, "toggleDevConsole", true],
    ["Ctrl+Shift+L without developer mode is only prevented", ctrl("L", { shiftKey: true }), idle, null, true],
    ["Ctrl+,", ctrl(",", { code: "Comma" }), idle, "openSettings", true],
    ["Ctrl+/", ctrl("/", { code: "Slash" }), idle, "openAbout", true],
  ] as const)("%s", (_case, key, context, action, preventDefault) => {
    expect(matchShortcut(key, context)).toEqual({ action, preventDefault });
  });

  it.each([
    ["Ctrl+Shift+S", ctrl("S", { shiftKey: true }), editingDev],
    ["Escape outside editing", press("Escape"), { isEditing: false, devMode: true }],
    ["a plain letter", press("o"), editingDev],
    ["Super+O, since Mod is Ctrl here", press("o", { metaKey: true }), editingDev],
    ["Ctrl+L without Shift", ctrl("l"), editingDev],
  ])("ignores %s", (_case, key, context) => {
    expect(matchShortcut(key, context)).toBeNull();
  });
});

describe("keyboard shortcuts in a terminal pane", () => {
  const terminal = { isEditing: true, devMode: true, inTerminal: true };
  const shifted = (key: string, code: string) => ctrl(key, { shiftKey: true, code });
  it.each([
    ["Ctrl+Shift+S saves", shifted("S", "KeyS"), "saveDocument"],
    ["Ctrl+Shift+O opens", shifted("O", "KeyO"), "openFromPanel"],
    ["Ctrl+Shift+F finds", shifted("F", "KeyF"), "toggleFind"],
    ["Ctrl+Shift+D turns developer mode off", shifted("D", "KeyD"), "toggleDevMode"],
    ["Ctrl+Shift+, opens the settings", shifted("<", "Comma"), "openSettings"],
    ["Ctrl+Shift+/ opens the shortcuts", shifted("?", "Slash"), "openAbout"],
    ["Ctrl+Shift+E keeps its own export", shifted("E", "KeyE"), "exportPdf"],
    ["Ctrl+Shift+L keeps its own console", shifted("L", "KeyL"), "toggleDevConsole"],
    ["Ctrl+` toggles the panel", ctrl("`", { code: "Backquote" }), "toggleTerminal"],
  ] as const)("%s", (_case, key, action) => {
    expect(matchShortcut(key, terminal)).toEqual({ action, preventDefault: true });
  });

  it.each([
    ["Ctrl+D", ctrl("d", { code: "KeyD" })],
    ["Ctrl+S", ctrl("s", { code: "KeyS" })],
    ["Ctrl+,", ctrl(",", { code: "Comma" })],
    ["Escape", press("Escape")],
    ["Ctrl+Shift+W", ctrl("W", { shiftKey: true, code: "KeyW" })],
  ])("leaves %s to the program or the pane", (_case, key) => {
    expect(matchShortcut(key, terminal)).toBeNull();
  });
});

describe("menu actions", () => {
  it.each([
    ["open", "openFromPanel"],
    ["save", "saveDocument"],
    ["find", "toggleFind"],
    ["toggle_edit", "cycleViewMode"],
    ["dev_mode", "toggleDevMode"],
    ["settings", "openSettings"],
    ["shortcuts", "openAbout"],
    ["website", undefined],
    ["feedback", undefined],
  ])("%s", (id, action) => {
    expect(MENU_ACTIONS.get(id)).toBe(action);
  });
});
