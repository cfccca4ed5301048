// The window's keyboard shortcuts and the menu's actions, as tables. On Linux
// "Mod" is the Control key.
//
// A key that the application menu binds (Ctrl+O, S, F, E, D) is taken by the
// menu's accelerator before the page sees it and arrives only as its
// "menu-action". The page still handles those keys when they do reach it, and
// prevents their default so that the web view never hands them back to the
// window: either way a key press acts exactly once.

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
}

const isBackquote = (press: KeyPress) => press.code === "Backquote" || press.key === "`";

// Tried in order; the first row that matches acts. Keys are compared in lower
// case, except for Save, which wants a plain "s".
const SHORTCUTS: ShortcutRow[] = [
  { matches: (p, key) => p.ctrlKey && key === "o", action: () => "openFromPanel", preventDefault: true },
  { matches: (p, key) => p.ctrlKey && key === "e" && !p.shiftKey, action: () => "cycleViewMode", preventDefault: true },
  { matches: (p, key) => p.ctrlKey && key === "f", action: () => "toggleFind", preventDefault: true },
  { matches: (p) => p.ctrlKey && p.key === "s" && !p.shiftKey, action: () => "saveDocument", preventDefault: true },
  { matches: (p, key) => p.ctrlKey && p.shiftKey && key === "e", action: () => "exportPdf", preventDefault: true },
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
  },
];

export function matchShortcut(press: KeyPress, context: ShortcutContext): ShortcutMatch | null {
  const key = press.key.toLowerCase();
  const row = SHORTCUTS.find((candidate) => candidate.matches(press, key));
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
