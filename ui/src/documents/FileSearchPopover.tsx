// The top bar's file search: part of a name in, matching workspace entries
// out. A chosen folder becomes the workspace, a chosen file is opened.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useI18n } from "../i18n";
import { listDirectory, searchFiles } from "../platform/nativeApi";
import { FolderIcon, PageIcon, SearchIcon } from "./icons";
import "./documents.css";

export const SEARCH_DELAY_MS = 200;

export interface FileSearchPopoverProps {
  currentDir: string;
  onOpenFile: (path: string) => void;
  onOpenDir: (path: string) => void;
}

function splitResult(path: string): { name: string; folder: string } {
  const trimmed = path.replace(/\/$/, "");
  const slash = trimmed.lastIndexOf("/");
  return { name: trimmed.slice(slash + 1), folder: slash < 0 ? "" : trimmed.slice(0, slash) };
}

export function FileSearchPopover({ currentDir, onOpenFile, onOpenDir }: FileSearchPopoverProps) {
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const [results, setResults] = useState<string[]>([]);
  const [highlight, setHighlight] = useState(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const root = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  useEffect(() => {
    if (!open) return;
    const onMouseDown = (event: MouseEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onMouseDown);
    return () => document.removeEventListener("mousedown", onMouseDown);
  }, [open]);

  if (!currentDir) return null;

  const search = async (text: string) => {
    const trimmed = text.trim();
    if (!trimmed) {
      setResults([]);
      return;
    }
    try {
      setResults(await searchFiles(currentDir, trimmed));
      setHighlight(0);
    } catch {
      setResults([]);
    }
  };

  const onQuery = (text: string) => {
    setQuery(text);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => void search(text), SEARCH_DELAY_MS);
  };

  // Folders and files are told apart by whether the entry can be listed.
  const choose = async (relative: string) => {
    if (relative.includes("..")) return;
    const full = `${currentDir}/${relative.replace(/\/$/, "")}`;
    setOpen(false);
    setQuery("");
    setResults([]);
    try {
      await listDirectory(full);
    } catch {
      onOpenFile(full);
      return;
    }
    onOpenDir(full);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.nativeEvent.isComposing) return;
    if (event.key === "ArrowDown") {
      event.preventDefault();
      setHighlight((index) => Math.min(index + 1, results.length - 1));
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      setHighlight((index) => Math.max(index - 1, 0));
    } else if (event.key === "Enter") {
      if (results[highlight] !== undefined) void choose(results[highlight]);
    } else if (event.key === "Escape") {
      event.preventDefault();
      setOpen(false);
    }
  };

  const toggle = () => {
    setOpen(!open);
    setTimeout(() => field.current?.focus(), 50);
  };

  return (
    <div ref={root} style={{ position: "relative" }}>
      <button type="button" className="toolbar-btn" title={t("search.title")} aria-label={t("search.title")} onClick={toggle}>
        <SearchIcon size={14} />
      </button>
      {open && (
        <div className="file-search-panel">
          <div className="file-search-field-row">
            <input
              ref={field}
              className="file-search-field"
              value={query}
              placeholder={t("search.placeholder")}
              onChange={(event) => onQuery(event.target.value)}
              onKeyDown={onKeyDown}
            />
          </div>
          <div className="file-search-results" role="listbox">
            {results.length === 0 && query !== "" ? (
              <div className="file-search-empty">{t("search.noResults")}</div>
            ) : (
              results.map((path, index) => {
                const { name, folder } = splitResult(path);
                return (
                  <button
                    key={path}
                    type="button"
                    role="option"
                    aria-selected={index === highlight}
                    className="file-search-result"
                    style={index === highlight ? { background: "var(--accent-subtle)" } : undefined}
                    onMouseEnter={() => setHighlight(index)}
                    onClick={() => void choose(path)}
                  >
                    {name.includes(".") ? <PageIcon size={14} /> : <FolderIcon size={14} />}
                    <span className="file-search-names">
                      <span className="file-search-name">{name}</span>
                      {folder && <span className="file-search-folder">{folder}</span>}
                    </span>
                  </button>
                );
              })
            )}
          </div>
        </div>
      )}
    </div>
  );
}
