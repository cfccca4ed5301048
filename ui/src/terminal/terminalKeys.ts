// Whose a key pressed in a terminal pane is. Every key a terminal program can
// receive goes to it, Ctrl+W, Ctrl+D and Ctrl+S included; the window's keys
// are there with Ctrl+Shift, as in Linux terminals (Ctrl+Shift+W closes the
// tab, Ctrl+Shift+C copies, Ctrl+Shift+V pastes through the window), and the
// panel's own toggle, Ctrl+`, stays the panel's.
export type TerminalKey = "program" | "closeTab" | "copy" | "window";

type KeyFacts = Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "shiftKey" | "altKey" | "metaKey">;

export function terminalKey(event: KeyFacts): TerminalKey {
  if ((event.ctrlKey || event.metaKey) && (event.code === "Backquote" || event.key === "`")) return "window";
  if (!event.ctrlKey || !event.shiftKey || event.altKey || event.metaKey) return event.metaKey ? "window" : "program";
  if (event.code === "KeyW") return "closeTab";
  if (event.code === "KeyC") return "copy";
  return "window";
}
