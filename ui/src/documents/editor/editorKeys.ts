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

const QUOTES = new Set(['"', "'", "`"]);
const AFTER_WORD_CHARACTER = /[\p{L}\p{N}]$/u;

// Automatic pairs, only without Command or Control. A quote after a letter
// or digit is an apostrophe or a closing quote, so it opens no pair; a
// closing character typed where the same one stands steps over it.
export function autoPairEdit(field: FieldState, press: KeyPress): Edit | null {
  if (press.ctrlKey || press.metaKey) return null;
  const value = field.value;
  const { start, end, text: selected } = selectionOf(field);
  const closing = AUTO_PAIRS[press.key];
  // One character is sliced rather than indexed: indexing a large typed text
  // (a concatenation) copies it whole, a short slice does not.
  const next = value.slice(start, start + 1);
  const stepsOver = (CLOSERS.has(press.key) || QUOTES.has(press.key)) && start === end && next === press.key;
  if (stepsOver) return { text: value, selectionStart: start + 1, selectionEnd: start + 1 };

  if (closing !== undefined) {
    const before = value.slice(0, start) + press.key;
    if (start !== end) {
      return { text: before + selected + closing + value.slice(end), selectionStart: start + 1, selectionEnd: end + 1 };
    }
    if (QUOTES.has(press.key) && AFTER_WORD_CHARACTER.test(value.slice(Math.max(0, start - 2), start))) return null;
    return { text: before + closing + value.slice(end), selectionStart: start + 1, selectionEnd: start + 1 };
  }
  if (press.key === "Backspace" && start === end && start > 0) {
    const opener = value.slice(start - 1, start);
    if (AUTO_PAIRS[opener] !== undefined && next === AUTO_PAIRS[opener]) {
      return { text: value.slice(0, start - 1) + value.slice(start + 1), selectionStart: start - 1, selectionEnd: start - 1 };
    }
  }
  return null;
}

// Tab indents as editors do: a tab at the caret, or one before each line of
// a selection over several lines. Shift+Tab keeps its default.
export function indentEdit(field: FieldState, press: KeyPress): Edit | null {
  if (press.key !== "Tab" || press.ctrlKey || press.metaKey || press.shiftKey) return null;
  const value = field.value;
  const { start, end, text: selected } = selectionOf(field);
  if (!selected.includes("\n")) {
    return { text: value.slice(0, start) + "\t" + value.slice(end), selectionStart: start + 1, selectionEnd: start + 1 };
  }
  const lineStart = value.lastIndexOf("\n", start - 1) + 1;
  const lines = value.slice(lineStart, end).split("\n");
  const indented = lines.map((line) => "\t" + line).join("\n");
  return {
    text: value.slice(0, lineStart) + indented + value.slice(end),
    selectionStart: start + 1,
    selectionEnd: end + lines.length,
  };
}

// The editing area's handling of a key, shortcuts first.
export function editorKeyEdit(field: FieldState, press: KeyPress): Edit | null {
  return shortcutEdit(field, press) ?? indentEdit(field, press) ?? autoPairEdit(field, press);
}
