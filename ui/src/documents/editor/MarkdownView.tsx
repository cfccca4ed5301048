import {
  type ClipboardEvent,
  type KeyboardEvent,
  type MouseEvent,
  type RefObject,
  type UIEvent,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from "react";
import { linkAction } from "../documentLinks";
import { MarkdownSectionReader } from "../progressiveMarkdown";
import { renderMarkdown } from "../renderMarkdown";
import "./editor.css";
import { editorKeyEdit } from "./editorKeys";
import { FIND_ROOT_ATTRIBUTE } from "./findHighlights";
import { MarkdownToolbar } from "./MarkdownToolbar";
import { savePastedImage } from "./pastedImage";
import { syncedScrollTop } from "./scrollSync";
import { TYPING_PAUSE_MS, useSectionWindow } from "./sectionWindow";
import { applyEdit, type EditingField, insertImage } from "./textOps";
import { type KeptSelection, useWindowedEditing, WindowedEditor } from "./WindowedEditor";

export interface MarkdownViewProps {
  text: string;
  themeId: string;
  editing: boolean;
  viewMode: "preview" | "edit" | "split";
  // False: the main window refused the edit, and the field shows its text again.
  onEdit: (text: string) => boolean | void;
  currentFilePath: string;
  // Opens a file a link in the document names.
  onOpenDocument?: (path: string) => void;
  // Another document is being opened: the rest of this one waits, as its
  // rendering would hold up the reading of the next.
  paused?: boolean;
}

// The pane the user scrolled leads; the other follows it, also when either
// one's content grows (the preview renders in slices). Scroll events the
// follower gets from being moved are not the user's: answering them would
// move the leader back, and rounding keeps such a loop going for ever.
function useScrollSync(first: RefObject<HTMLElement | null>, second: RefObject<HTMLElement | null>, viewMode: string) {
  const leader = useRef<HTMLElement | null>(null);
  const moved = useRef<{ pane: HTMLElement; top: number } | null>(null);
  const frame = useRef(0);

  const follow = useCallback(() => {
    if (frame.current) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      const source = leader.current;
      const target = source === first.current ? second.current : first.current;
      if (!source || !target) return;
      const top = syncedScrollTop(source, target);
      if (Math.abs(target.scrollTop - top) < 1) return;
      target.scrollTop = top;
      moved.current = { pane: target, top: target.scrollTop };
    });
  }, [first, second]);

  useEffect(() => {
    const panes = [first.current, second.current];
    if (typeof ResizeObserver === "undefined" || !panes[0] || !panes[1]) return;
    const observer = new ResizeObserver(() => {
      if (leader.current) follow();
    });
    for (const pane of panes) for (const child of Array.from(pane!.children)) observer.observe(child);
    return () => {
      observer.disconnect();
      cancelAnimationFrame(frame.current);
      frame.current = 0;
      leader.current = null;
    };
  }, [first, second, follow, viewMode]);

  return (event: UIEvent<HTMLElement>) => {
    const pane = event.currentTarget;
    const echo = moved.current;
    if (echo?.pane === pane && Math.abs(pane.scrollTop - echo.top) < 1) return;
    moved.current = null;
    leader.current = pane;
    follow();
  };
}

interface ShownSection {
  source: string;
  // The definitions it was rendered with: a changed one renders it anew.
  references: string;
  element: HTMLElement;
}

function isKept(section: ShownSection | undefined, source: string, references: string): boolean {
  return section !== undefined && section.source === source && section.references === references;
}

// How long the rest of a text is read for the definitions its sections
// render with: at once while the view is made, then in slices between which
// the window answers.
const FIRST_READING_MS = 50;
const READING_SLICE_MS = 10;

// The sections of a text and the definitions they render with. When these
// take longer to read than the first slice (a million of them), the first
// section shows with those read so far and the rest follow in slices;
// `complete` and a new `referencesKey` tell when all are known.
function useSections(text: string) {
  const read = useMemo(() => {
    const reader = new MarkdownSectionReader(text);
    const head = reader.section(0) ?? "";
    reader.readFor(FIRST_READING_MS);
    return { reader, head };
  }, [text]);
  const [completed, setCompleted] = useState<MarkdownSectionReader | null>(null);
  useEffect(() => {
    const { reader } = read;
    if (reader.referencesComplete()) return;
    let timer = 0;
    const readOn = () => {
      if (reader.readFor(READING_SLICE_MS)) setCompleted(reader);
      else timer = window.setTimeout(readOn, 0);
    };
    timer = window.setTimeout(readOn, 0);
    return () => window.clearTimeout(timer);
  }, [read]);
  const complete = completed === read.reader || read.reader.referencesComplete();
  return { ...read, complete, referencesKey: complete ? read.reader.referencesKey() : "" };
}

// A large source paints its first section at once; the others are read in
// later slices and appended to the article, held in the page only near the
// view (sectionWindow). While editing, sections whose source is unchanged are kept
// and changed ones are replaced in place, so the preview does not empty on
// every keystroke.
function useProgressiveHtml(text: string, filePath: string, paused: boolean) {
  const { reader, head, complete, referencesKey } = useSections(text);
  const { references } = reader;
  // Rendered again once the definitions read later are known.
  const html = useMemo(() => renderMarkdown(head, filePath, references), [head, filePath, references, referencesKey]);
  const [article, setArticle] = useState<HTMLElement | null>(null);
  const sectionWindow = useSectionWindow(article);
  const shown = useRef<{ filePath: string; sections: ShownSection[] }>({ filePath, sections: [] });

  useEffect(() => {
    if (!article || !sectionWindow || paused || !complete) return;
    // Sections of another file, or ones React dropped with the head's HTML, are not reused.
    const kept =
      shown.current.filePath === filePath
        ? shown.current.sections.filter(({ element }) => element.parentNode === article)
        : [];
    for (const section of shown.current.sections) if (!kept.includes(section)) section.element.remove();
    shown.current = { filePath, sections: kept };

    let index = 1;
    let timer = 0;
    // A section is placed unrendered, so a slice places as many as it has time for.
    const renderNext = () => {
      const until = performance.now() + READING_SLICE_MS;
      do {
        let source = reader.section(index);
        while (source !== undefined && isKept(kept[index - 1], source, referencesKey)) source = reader.section(++index);
        if (source === undefined) {
          for (const { element } of kept.splice(index - 1)) element.remove();
          return;
        }
        const element = sectionWindow.create(source, () => renderMarkdown(source, filePath, references));
        const previous = kept[index - 1];
        if (previous) previous.element.replaceWith(element);
        else article.append(element);
        kept[index - 1] = { source, references: referencesKey, element };
        index++;
      } while (performance.now() < until);
      timer = window.setTimeout(renderNext, 0);
    };
    // The first slice waits for the head's paint.
    const frame = requestAnimationFrame(() => {
      timer = window.setTimeout(renderNext, 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, [article, sectionWindow, reader, references, referencesKey, complete, filePath, paused]);

  return { html, articleRef: setArticle };
}

// The text the preview renders: at once when it is the only view, after a
// pause in typing in the split view (rendering a large document on every key
// would hold up the key itself), and while only the editor is shown the
// one it had, so that toggling back without an edit renders nothing anew.
function usePreviewText(text: string, viewMode: MarkdownViewProps["viewMode"]): string {
  const [settled, setSettled] = useState({ text, viewMode });
  // Each mode starts with the text of that moment.
  if (settled.viewMode !== viewMode) setSettled({ text, viewMode });
  // Compared only once typing paused: a typed text is a concatenation that
  // a comparison copies whole.
  useEffect(() => {
    if (viewMode !== "split") return;
    const timer = window.setTimeout(() => setSettled((shown) => (shown.text === text ? shown : { text, viewMode })), TYPING_PAUSE_MS);
    return () => window.clearTimeout(timer);
  }, [text, viewMode]);
  return viewMode === "preview" ? text : settled.text;
}

// The editing area holds the text while it is shown; the main window gets
// each change at once through onEdit, so both always agree. The field is
// written only when the text changes from elsewhere (toolbar, reload,
// format), never with an echo of its own input. Its caret survives the
// re-creation of the view on a mode change.
function useEditingArea(text: string, viewMode: MarkdownViewProps["viewMode"], onEdit: MarkdownViewProps["onEdit"]) {
  const textareaRef = useRef<HTMLTextAreaElement | null>(null);
  const ownText = useRef<string | null>(null);
  const caret = useRef<{ text: string; start: number; end: number } | null>(null);
  const latest = useRef(text);
  latest.current = text;

  // The editing area grows with its text so that its pane scrolls, not the
  // field itself (the split view synchronises the panes). Shrinking it for a
  // moment must not move the pane, hence the kept scroll position.
  const fitEditor = useCallback(() => {
    const field = textareaRef.current;
    const pane = field?.parentElement;
    if (!field || !pane) return;
    const top = pane.scrollTop;
    field.style.height = "auto";
    field.style.height = `${field.scrollHeight}px`;
    pane.scrollTop = top;
  }, []);

  const attach = useCallback(
    (field: HTMLTextAreaElement | null) => {
      textareaRef.current = field;
      if (!field) return;
      const text = latest.current;
      field.value = text;
      ownText.current = text;
      const kept = caret.current;
      if (kept && kept.text === text) field.setSelectionRange(kept.start, kept.end);
      return () => {
        caret.current = { text: field.value, start: field.selectionStart, end: field.selectionEnd };
        textareaRef.current = null;
      };
    },
    [],
  );

  useLayoutEffect(() => {
    const field = textareaRef.current;
    if (!field || text === ownText.current || text === field.value) return;
    field.value = text;
    ownText.current = text;
    fitEditor();
  }, [text, fitEditor]);

  // Growing is checked on every input; shrinking, which lays the whole field
  // out twice, only after text was removed and typing paused.
  const shrinkTimer = useRef(0);
  const onInput = (field: HTMLTextAreaElement) => {
    const value = field.value;
    const removed = value.length < (ownText.current?.length ?? 0);
    if (onEdit(value) === false) {
      field.value = latest.current;
      ownText.current = latest.current;
      return;
    }
    ownText.current = value;
    if (field.scrollHeight > field.clientHeight) field.style.height = `${field.scrollHeight}px`;
    if (!removed) return;
    window.clearTimeout(shrinkTimer.current);
    shrinkTimer.current = window.setTimeout(fitEditor, TYPING_PAUSE_MS);
  };
  useEffect(() => () => window.clearTimeout(shrinkTimer.current), []);

  useLayoutEffect(fitEditor, [viewMode, fitEditor]);
  useEffect(() => {
    window.addEventListener("resize", fitEditor);
    return () => window.removeEventListener("resize", fitEditor);
  }, [fitEditor]);

  return { textareaRef, attach, onInput };
}

export function MarkdownView(props: MarkdownViewProps) {
  const { text, themeId, editing, viewMode, onEdit, currentFilePath, onOpenDocument, paused = false } = props;
  const previewText = usePreviewText(text, viewMode);
  const { html, articleRef } = useProgressiveHtml(previewText, currentFilePath, paused);
  const { textareaRef, attach, onInput } = useEditingArea(text, viewMode, onEdit);
  const windowed = useWindowedEditing(text, `${currentFilePath}\n${viewMode}`);
  const windowedField = useRef<EditingField | null>(null);
  const windowedSelection = useRef<KeptSelection | null>(null);
  const fieldRef: RefObject<EditingField | null> = windowed ? windowedField : textareaRef;
  const editorPaneRef = useRef<HTMLDivElement>(null);
  const previewPaneRef = useRef<HTMLDivElement>(null);
  const onPaneScroll = useScrollSync(editorPaneRef, previewPaneRef, viewMode);

  useEffect(() => {
    if (editing) fieldRef.current?.focus();
  }, [editing, viewMode, fieldRef]);

  // A key typed while the focus is on its way (a mode switch, a dialog that
  // closed) meets the page itself: it goes to the editing area instead of
  // being dropped.
  useEffect(() => {
    if (!editing) return;
    const onStrayKey = (event: globalThis.KeyboardEvent) => {
      const active = document.activeElement;
      if (active && active !== document.body && active !== document.documentElement) return;
      if (event.ctrlKey || event.metaKey || event.altKey || event.key.length !== 1) return;
      fieldRef.current?.focus();
    };
    window.addEventListener("keydown", onStrayKey, true);
    return () => window.removeEventListener("keydown", onStrayKey, true);
  }, [editing, fieldRef]);

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    const field = fieldRef.current;
    if (event.nativeEvent.isComposing || !field) return;
    const edit = editorKeyEdit(field, event);
    if (!edit) return;
    event.preventDefault();
    applyEdit(field, edit, onEdit);
  };

  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    const item = Array.from(event.clipboardData.items).find((candidate) => candidate.type.startsWith("image/"));
    if (!item) return;
    event.preventDefault();
    const image = item.getAsFile();
    const field = fieldRef.current;
    if (!currentFilePath || !image || !field) return;
    savePastedImage(image, currentFilePath, Date.now()).then(
      (name) => {
        if (field.isConnected) applyEdit(field, insertImage(field, name), onEdit);
      },
      (error: unknown) => console.error("Paste image failed:", error),
    );
  };

  const onArticleClick = (event: MouseEvent<HTMLElement>) => {
    const link = event.target instanceof Element ? event.target.closest("a[href]") : null;
    if (!link || !event.currentTarget.contains(link)) return;
    const action = linkAction(link.getAttribute("href") ?? "", currentFilePath);
    if (action.kind === "default") return;
    event.preventDefault();
    if (action.kind === "open") onOpenDocument?.(action.path);
  };

  const editor = windowed ? (
    <WindowedEditor
      key={currentFilePath}
      text={text}
      onEdit={onEdit}
      fieldRef={windowedField}
      keptSelection={windowedSelection}
      onKeyDown={onKeyDown}
      onPaste={onPaste}
    />
  ) : (
    <textarea
      ref={attach}
      className="md-editor"
      spellCheck={false}
      onChange={(event) => onInput(event.currentTarget)}
      onKeyDown={onKeyDown}
      onPaste={onPaste}
    />
  );
  const article = (
    <article
      ref={articleRef}
      className={`md-body theme-${themeId}`}
      {...{ [FIND_ROOT_ATTRIBUTE]: "" }}
      onClick={onArticleClick}
      dangerouslySetInnerHTML={{ __html: html }}
    />
  );

  return (
    <div key={viewMode} className="md-view content-fade">
      {editing && <MarkdownToolbar textareaRef={fieldRef} onEdit={onEdit} currentFilePath={currentFilePath} />}
      {viewMode === "split" ? (
        <div className="split-view">
          <div ref={editorPaneRef} className="split-editor" onScroll={onPaneScroll}>
            {editor}
          </div>
          <div className="split-divider" />
          <div ref={previewPaneRef} className="split-preview" onScroll={onPaneScroll}>
            {article}
          </div>
        </div>
      ) : (
        <div className="md-scroll">{editing ? editor : article}</div>
      )}
    </div>
  );
}
