import { type KeyboardEvent, useEffect, useRef, useState } from "react";
import { useI18n } from "../../i18n";
import "./editor.css";
import { clearHighlights, findInView, findRoot, highlightMatches, showCurrent } from "./findHighlights";

export interface FindInDocumentBarProps {
  visible: boolean;
  onClose: () => void;
}

const icon = (d: string) => (
  <svg width="12" height="12" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round">
    <path d={d} />
  </svg>
);

export function FindInDocumentBar({ visible, onClose }: FindInDocumentBarProps) {
  const { t } = useI18n();
  const [query, setQuery] = useState("");
  const [index, setIndex] = useState(0);
  const [count, setCount] = useState(0);
  const marks = useRef<HTMLElement[]>([]);
  // The root of a view that answers find itself, while it holds the hits.
  const answeringView = useRef<Element | null>(null);
  const input = useRef<HTMLInputElement>(null);

  const clear = () => {
    clearHighlights();
    marks.current = [];
    const root = answeringView.current ?? findRoot();
    if (root) findInView(root, "", 0);
    answeringView.current = null;
  };

  useEffect(() => {
    if (visible) {
      input.current?.focus();
      input.current?.select();
      return;
    }
    clear();
    setQuery("");
    setIndex(0);
    setCount(0);
  }, [visible]);

  const search = (next: string) => {
    setQuery(next);
    clear();
    setIndex(0);
    const root = next.trim() ? findRoot() : null;
    const counted = root ? findInView(root, next, 0) : undefined;
    if (root && counted !== undefined) {
      answeringView.current = root;
      setCount(counted);
      return;
    }
    marks.current = root ? highlightMatches(root, next) : [];
    setCount(marks.current.length);
    if (marks.current.length > 0) showCurrent(marks.current, 0);
  };

  const step = (delta: number) => {
    if (count === 0) return;
    const next = (index + delta + count) % count;
    if (!answeringView.current) {
      setIndex(next);
      showCurrent(marks.current, next);
      return;
    }
    // A view may count its hits again as it shows them.
    const counted = findInView(answeringView.current, query, next) ?? count;
    setCount(counted);
    setIndex(Math.min(next, Math.max(counted - 1, 0)));
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Escape") {
      // Closing the bar is all this press does.
      event.preventDefault();
      onClose();
    } else if (event.key === "Enter") step(event.shiftKey ? -1 : 1);
  };

  if (!visible) return null;
  const counter = !query ? "" : count > 0 ? `${index + 1}/${count}` : t("search.noMatch");
  return (
    <div className="find-bar">
      <input
        ref={input}
        className="find-bar-input"
        value={query}
        placeholder={t("search.inDocPlaceholder")}
        aria-label={t("search.inDoc")}
        onChange={(event) => search(event.target.value)}
        onKeyDown={onKeyDown}
      />
      <span className="find-bar-counter">{counter}</span>
      <button type="button" className="sidebar-action-btn find-bar-btn" title="Previous (Shift+Enter)" aria-label="Previous match" onClick={() => step(-1)}>
        {icon("m18 15-6-6-6 6")}
      </button>
      <button type="button" className="sidebar-action-btn find-bar-btn" title="Next (Enter)" aria-label="Next match" onClick={() => step(1)}>
        {icon("m6 9 6 6 6-6")}
      </button>
      <button type="button" className="sidebar-action-btn find-bar-btn" title="Close (Esc)" aria-label="Close find" onClick={onClose}>
        {icon("M18 6 6 18M6 6l12 12")}
      </button>
    </div>
  );
}
