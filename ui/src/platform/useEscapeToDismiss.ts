import { useLayoutEffect } from "react";

// Escape closes an open drop-down and does nothing else: the key is taken in
// the capture phase and marked handled, so the window's own Escape (leaving
// edit mode) does not act on the same press. The listener is in place
// before the drop-down is painted, so an Escape pressed as soon as it shows
// cannot reach the window instead.
export function useEscapeToDismiss(open: boolean, onDismiss: () => void): void {
  useLayoutEffect(() => {
    if (!open) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.isComposing) return;
      event.preventDefault();
      onDismiss();
    };
    document.addEventListener("keydown", onKeyDown, true);
    return () => document.removeEventListener("keydown", onKeyDown, true);
  }, [open, onDismiss]);
}
