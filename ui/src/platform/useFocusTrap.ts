import { useEffect, useRef } from "react";

const FOCUSABLE =
  'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// Keeps Tab and Shift+Tab inside the box it is attached to while active, and
// focuses the box's first control when it becomes active.
export function useFocusTrap<T extends HTMLElement = HTMLDivElement>(active: boolean) {
  const box = useRef<T>(null);
  useEffect(() => {
    const element = box.current;
    if (!active || !element) return;
    const focusable = () => Array.from(element.querySelectorAll<HTMLElement>(FOCUSABLE));
    focusable()[0]?.focus();
    const onKeyDown = (event: KeyboardEvent) => {
      // Shift+Tab can arrive with an unidentified key but the Tab key's code.
      if (event.key !== "Tab" && event.code !== "Tab") return;
      const list = focusable();
      if (list.length === 0) return;
      const first = list[0];
      const last = list[list.length - 1];
      if (event.shiftKey && document.activeElement === first) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && document.activeElement === last) {
        event.preventDefault();
        first.focus();
      }
    };
    element.addEventListener("keydown", onKeyDown);
    return () => element.removeEventListener("keydown", onKeyDown);
  }, [active]);
  return box;
}
