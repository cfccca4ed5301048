// The window's keyboard shortcuts and the menu's actions, as tables. On Linux
// "Mod" is the Control key.
//
// Every key reaches the page before the application menu's accelerators; the
// page acts on the keys the menu binds (Ctrl+O, S, F, E, D, comma, slash)
// itself and prevents their default, so that the web view never hands them
// back to the window's accelerators: a key press acts exactly once, and a
// choice in the menu arrives as its "menu-action".
//
// In a terminal pane every Ctrl key belongs to the program there; the
// window's keys are reached with Shift as well, as in Linux terminals.

export type FrameAction =
  | "openFromPanel"
  | "saveDocument"
  | "cycleViewMode"
  | "toggleFind"
  | "exportPdf"
  | "exitEditing"
  | "toggleDevMode"
  | "toggleTerminal"
  | "toggleDevConsole"
  | "openSettings"
  | "openAbout";

export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

export interface ShortcutContext {
  isEditing: boolean;
  devMode: boolean;
  // The key was pressed in a terminal pane.
  inTerminal?: boolean;
}

// What a key does: the action (none when its condition does not hold) and
// whether the key's default action is prevented.
export interface ShortcutMatch {
  action: FrameAction | null;
  preventDefault: boolean;
}

interface ShortcutRow {
  matches: (press: KeyPress, key: string) => boolean;
  action: (context: ShortcutContext) => FrameAction | null;
  preventDefault: boolean;
  // A Ctrl+Shift key of its own, kept as it is in a terminal pane.
  shifted?: boolean;
}

const isBackquote = (press: KeyPress) => press.code === "Backquote" || press.key === "`";

// Tried in order; the first row that matches acts. Keys are compared in lower
// case, except for Save, which wants a plain "s".
const SHORTCUTS: ShortcutRow[] = [
  { matches: (p, key) => p.ctrlKey && key === "o", action: () => "openFromPanel", preventDefault: true },
  { matches: (p, key) => p.ctrlKey && key === "e" && !p.shiftKey, action: () => "cycleViewMode", preventDefault: true },
  { matches: (p, key) => p.ctrlKey && key === "f", action: () => "toggleFind", preventDefault: true },
  { matches: (p) => p.ctrlKey && p.key === "s" && !p.shiftKey, action: () => "saveDocument", preventDefault: true },
  { matches: (p, key) => p.ctrlKey && p.shiftKey && key === "e", action: () => "exportPdf", preventDefault: true, shifted: true },
  {
    matches: (p) => p.key === "Escape",
    action: (c) => (c.isEditing ? "exitEditing" : null),
    preventDefault: false,
  },
  { matches: (p, key) => p.ctrlKey && key === "d", action: () => "toggleDevMode", preventDefault: true },
  {
    matches: (p) => p.ctrlKey && isBackquote(p),
    action: (c) => (c.devMode ? "toggleTerminal" : null),
    preventDefault: true,
  },
  {
    matches: (p, key) => p.ctrlKey && p.shiftKey && key === "l",
    action: (c) => (c.devMode ? "toggleDevConsole" : null),
    preventDefault: true,
    shifted: true,
  },
  { matches: (p) => p.ctrlKey && (p.key === "," || p.code === "Comma"), action: () => "openSettings", preventDefault: true },
  { matches: (p) => p.ctrlKey && (p.key === "/" || p.code === "Slash"), action: () => "openAbout", preventDefault: true },
];

// A Ctrl+Shift key in a terminal pane, as the window's Ctrl key it stands for.
function withoutShift(press: KeyPress): KeyPress {
  const letter = /^Key([A-Z])$/.exec(press.code);
  const key = letter ? letter[1].toLowerCase() : press.key.toLowerCase();
  return { ...press, key, shiftKey: false };
}

function terminalRow(press: KeyPress): ShortcutRow | undefined {
  if (isBackquote(press)) return SHORTCUTS.find((row) => row.matches(press, press.key));
  if (!press.ctrlKey || !press.shiftKey) return undefined;
  const own = SHORTCUTS.find((row) => row.shifted && row.matches(press, press.key.toLowerCase()));
  if (own) return own;
  const plain = withoutShift(press);
  return SHORTCUTS.find((row) => !row.shifted && row.matches(plain, plain.key));
}

export function matchShortcut(press: KeyPress, context: ShortcutContext): ShortcutMatch | null {
  const key = press.key.toLowerCase();
  const row = context.inTerminal ? terminalRow(press) : SHORTCUTS.find((candidate) => candidate.matches(press, key));
  if (!row) return null;
  const action = row.action(context);
  // Escape outside editing is no shortcut at all.
  if (!action && !row.preventDefault) return null;
  return { action, preventDefault: row.preventDefault };
}

// The application menu's items, by the id that "menu-action" carries.
export const MENU_ACTIONS: ReadonlyMap<string, FrameAction> = new Map([
  ["open", "openFromPanel"],
  ["save", "saveDocument"],
  ["find", "toggleFind"],
  ["toggle_edit", "cycleViewMode"],
  ["dev_mode", "toggleDevMode"],
  ["settings", "openSettings"],
  ["shortcuts", "openAbout"],
]);
