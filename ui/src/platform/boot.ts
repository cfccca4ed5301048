// What the main window starts with: the welcome document, the stored theme
// and the recent folders.
import { modKeyLabel, shiftKeyLabel } from "../i18n/platform";
import { isThemeId, type ThemeId } from "./themes";

export const THEME_STORAGE_KEY = "quirel-theme";
export const RECENT_DIRS_STORAGE_KEY = "quirel-recent-dirs";
export const RECENT_DIRS_LIMIT = 5;
export const AUTO_SAVE_DELAY_MS = 3000;

export const WelcomeDocument = `# Welcome to Quirel

Quirel is a lightweight Markdown reader and format conversion tool. **Simple, organized** — focus on your content.

> Simple, organized.

## Quick Start

Just double-click any \`.md\` file and Quirel will render it beautifully. Core features:

- Beautiful Markdown rendering with multiple themes
- One-click export to **PDF**, **Word**, **HTML**
- Automatic version history, revert anytime
- File browser for quick document switching
- Multi-format preview (code, images, PDF, Word)

## Shortcuts

| Shortcut | Action |
| --- | --- |
| ${modKeyLabel}O | Open file |
| ${modKeyLabel}E | Toggle edit/read |
| ${modKeyLabel}S | Save |
| ${modKeyLabel}${shiftKeyLabel}E | Quick export PDF |
| Esc | Exit editing |

## Code Highlighting

\`\`\`rust
fn main() {
    let greeting = "Simple, organized";
    println!("{}", greeting);
}
\`\`\`

---

Drop files or press ${modKeyLabel}O to get started. Supports Markdown, text, code, images, PDF, and Word files.
`;

export function loadStoredTheme(storage: Pick<Storage, "getItem"> = localStorage): ThemeId {
  const stored = storage.getItem(THEME_STORAGE_KEY);
  return isThemeId(stored) ? stored : "github";
}

export function loadRecentDirs(): string[] {
  try {
    const stored: unknown = JSON.parse(localStorage.getItem(RECENT_DIRS_STORAGE_KEY) ?? "null");
    if (!Array.isArray(stored)) return [];
    return stored.slice(0, RECENT_DIRS_LIMIT).filter((dir): dir is string => typeof dir === "string");
  } catch {
    return [];
  }
}
