// Platform labels for shortcut texts, fixed once when the interface loads.
export const isMacPlatform: boolean =
  typeof navigator !== "undefined" && /Mac|iPhone|iPad/.test(navigator.userAgent);

export const modKeyLabel: string = isMacPlatform ? "⌘" : "Ctrl+";
export const modKeyWord: string = isMacPlatform ? "Cmd" : "Ctrl";
export const shiftKeyLabel: string = modKeyLabel === "⌘" ? "⇧" : "Shift+";
