import { describe, expect, it } from "vitest";
import { terminalKey } from "./terminalKeys";

const press = (code: string, key: string, mods: { ctrl?: boolean; shift?: boolean; alt?: boolean; meta?: boolean } = {}) => ({
  code,
  key,
  ctrlKey: mods.ctrl ?? false,
  shiftKey: mods.shift ?? false,
  altKey: mods.alt ?? false,
  metaKey: mods.meta ?? false,
});

describe("terminal keys", () => {
  it.each([
    ["Ctrl+W deletes a word", press("KeyW", "w", { ctrl: true }), "program"],
    ["Ctrl+D ends input", press("KeyD", "d", { ctrl: true }), "program"],
    ["Ctrl+, has no code but stays", press("Comma", ",", { ctrl: true }), "program"],
    ["Ctrl+Alt+F", press("KeyF", "f", { ctrl: true, alt: true }), "program"],
    ["a plain letter", press("KeyA", "a"), "program"],
    ["Ctrl+Shift+W", press("KeyW", "W", { ctrl: true, shift: true }), "closeTab"],
    ["Ctrl+Shift+C", press("KeyC", "C", { ctrl: true, shift: true }), "copy"],
    ["Ctrl+Shift+S saves", press("KeyS", "S", { ctrl: true, shift: true }), "window"],
    ["Ctrl+Shift+V pastes", press("KeyV", "V", { ctrl: true, shift: true }), "window"],
    ["Ctrl+` toggles the panel", press("Backquote", "`", { ctrl: true }), "window"],
  ] as const)("%s", (_case, event, owner) => {
    expect(terminalKey(event)).toBe(owner);
  });
});
