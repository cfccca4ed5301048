// The editing area's own keys: emphasis and link shortcuts, and automatic
// closing of brackets and quotes. Pure: a key and the field's state in, the
// edit to show out, or null to leave the key its default behaviour.
import { type Edit, type FieldState, insertLink, selectionOf, toggleWrap } from "./textOps";

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

export const AUTO_PAIRS: Readonly<Record<string, string>> = {
  "(": ")",
  "[": "]",
  "{": "}",
  '"': '"',
  "'": "'",
  "`": "`",
};

const CLOSERS = new Set([")", "]", "}"]);

// Mod (Command or Control) shortcuts; null for every other key.
export function shortcutEdit(field: FieldState, press: KeyPress): Edit | null {
  if (!press.ctrlKey && !press.metaKey) return null;
  switch (press.key) {
    case "b":
      return toggleWrap(field, "**");
    case "i":
      return toggleWrap(field, "*");
    case "k":
      return insertLink(field, selectionOf(field).text || "text", "url");
    case "x":
    case "X":
      return press.shiftKey ? toggleWrap(field, "~~") : null;
    default:
      return null;
  }
}

// Automatic pairs, only without Command or Control.
export function autoPairEdit(field: FieldState, press: KeyPress): Edit | null {
  if (press.ctrlKey || press.metaKey) return null;
  const value = field.value;
  const { start, end, text: selected } = selectionOf(field);
  const closing = AUTO_PAIRS[press.key];

  if (closing !== undefined) {
    const before = value.slice(0, start) + press.key;
    if (start !== end) {
      return { text: before + selected + closing + value.slice(end), selectionStart: start + 1, selectionEnd: end + 1 };
    }
    return { text: before + closing + value.slice(end), selectionStart: start + 1, selectionEnd: start + 1 };
  }
  // One character is sliced rather than indexed: indexing a large typed text
  // (a concatenation) copies it whole, a short slice does not.
  const next = value.slice(start, start + 1);
  if (CLOSERS.has(press.key) && start === end && next === press.key) {
    return { text: value, selectionStart: start + 1, selectionEnd: start + 1 };
  }
  if (press.key === "Backspace" && start === end && start > 0) {
    const opener = value.slice(start - 1, start);
    if (AUTO_PAIRS[opener] !== undefined && next === AUTO_PAIRS[opener]) {
      return { text: value.slice(0, start - 1) + value.slice(start + 1), selectionStart: start - 1, selectionEnd: start - 1 };
    }
  }
  return null;
}

// The editing area's handling of a key, shortcuts first.
export function editorKeyEdit(field: FieldState, press: KeyPress): Edit | null {
  return shortcutEdit(field, press) ?? autoPairEdit(field, press);
}
