// A context menu at the pointer: closes on a press outside it, on Escape and
// after an item (the item's action runs first). It is kept inside the window.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";

export interface MenuPosition {
  x: number;
  y: number;
}

export function ContextMenu({ at, onClose, children }: { at: MenuPosition; onClose: () => void; children: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState(at);

  useLayoutEffect(() => {
    const box = ref.current?.getBoundingClientRect();
    const width = box?.width ?? 0;
    const height = box?.height ?? 0;
    setPlace({
      x: Math.max(0, Math.min(at.x, window.innerWidth - width)),
      y: Math.max(0, Math.min(at.y, window.innerHeight - height)),
    });
  }, [at]);

  useEffect(() => {
    const onMouseDown = (event: MouseEvent) => {
      if (!ref.current?.contains(event.target as Node)) onClose();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !event.isComposing) onClose();
    };
    document.addEventListener("mousedown", onMouseDown);
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("mousedown", onMouseDown);
      document.removeEventListener("keydown", onKeyDown);
    };
  }, [onClose]);

  return (
    <div
      ref={ref}
      className="ctx-menu"
      role="menu"
      style={{ left: place.x, top: place.y }}
      onClick={onClose}
      onContextMenu={(event) => event.preventDefault()}
    >
      {children}
    </div>
  );
}

export function MenuItem({ label, onSelect, danger = false }: { label: string; onSelect: () => void; danger?: boolean }) {
  return (
    <button type="button" role="menuitem" className={`ctx-menu-item${danger ? " ctx-menu-danger" : ""}`} onClick={onSelect}>
      {label}
    </button>
  );
}

export const MenuSeparator = () => <div className="ctx-menu-sep" role="separator" />;
