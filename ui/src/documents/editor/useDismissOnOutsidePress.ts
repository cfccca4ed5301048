import { type RefObject, useEffect } from "react";
import { useEscapeToDismiss } from "../../platform/useEscapeToDismiss";

// Calls onDismiss on a mouse press outside a drop-down and on Escape. A press
// on the drop-down's anchor (the button that toggles it, its parent element)
// counts as inside, so that the button's own click can close it.
export function useDismissOnOutsidePress(ref: RefObject<HTMLElement | null>, onDismiss: () => void): void {
  useEscapeToDismiss(true, onDismiss);
  useEffect(() => {
    const onMouseDown = (event: MouseEvent) => {
      const anchor = ref.current?.parentElement ?? ref.current;
      if (anchor && !anchor.contains(event.target as Node)) onDismiss();
    };
    document.addEventListener("mousedown", onMouseDown);
    return () => document.removeEventListener("mousedown", onMouseDown);
  }, [ref, onDismiss]);
}
