import {
  type ClipboardEvent,
  type KeyboardEvent,
  type RefObject,
  type UIEvent,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from "react";
import { splitMarkdownSections } from "../progressiveMarkdown";
import { renderMarkdown } from "../renderMarkdown";
import "./editor.css";
import { editorKeyEdit } from "./editorKeys";
import { FIND_ROOT_ATTRIBUTE } from "./findHighlights";
import { MarkdownToolbar } from "./MarkdownToolbar";
import { savePastedImage } from "./pastedImage";
import { syncedScrollTop } from "./scrollSync";
import { applyEdit, insertAtSelection } from "./textOps";

export interface MarkdownViewProps {
  text: string;
  themeId: string;
  editing: boolean;
  viewMode: "preview" | "edit" | "split";
  onEdit: (text: string) => void;
  currentFilePath: string;
}

function useScrollSync(first: RefObject<HTMLElement | null>, second: RefObject<HTMLElement | null>) {
  const pending = useRef(false);
  return (event: UIEvent<HTMLElement>) => {
    if (pending.current) return;
    const source = event.currentTarget;
    const target = source === first.current ? second.current : first.current;
    if (!target) return;
    pending.current = true;
    requestAnimationFrame(() => {
      target.scrollTop = syncedScrollTop(source, target);
      pending.current = false;
    });
  };
}

interface ShownSection {
  source: string;
  element: HTMLElement;
}

// A large source paints its first section at once; the others are rendered in
// later slices and appended to the article, each laid out only near the view.
// While editing, sections whose source is unchanged are kept and changed ones
// are replaced in place, so the preview does not empty on every keystroke.
function useProgressiveHtml(text: string, filePath: string) {
  const sections = useMemo(() => splitMarkdownSections(text), [text]);
  const head = sections[0];
  const html = useMemo(() => renderMarkdown(head, filePath), [head, filePath]);
  const [article, setArticle] = useState<HTMLElement | null>(null);
  const shown = useRef<{ filePath: string; sections: ShownSection[] }>({ filePath, sections: [] });

  useEffect(() => {
    if (!article) return;
    // Sections of another file, or ones React dropped with the head's HTML, are not reused.
    const kept =
      shown.current.filePath === filePath
        ? shown.current.sections.filter(({ element }) => element.parentNode === article)
        : [];
    for (const section of shown.current.sections) if (!kept.includes(section)) section.element.remove();
    for (const { element } of kept.splice(sections.length - 1)) element.remove();
    shown.current = { filePath, sections: kept };

    let index = 1;
    let timer = 0;
    const renderNext = () => {
      while (index < sections.length && kept[index - 1]?.source === sections[index]) index++;
      if (index >= sections.length) return;
      const element = document.createElement("div");
      element.className = "md-section";
      element.innerHTML = renderMarkdown(sections[index], filePath);
      const previous = kept[index - 1];
      if (previous) previous.element.replaceWith(element);
      else article.append(element);
      kept[index - 1] = { source: sections[index], element };
      index++;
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
  }, [article, sections, filePath]);

  return { html, articleRef: setArticle };
}

export function MarkdownView({ text, themeId, editing, viewMode, onEdit, currentFilePath }: MarkdownViewProps) {
  const { html, articleRef } = useProgressiveHtml(text, currentFilePath);
  const textareaRef = useRef<HTMLTextAreaElement>(null);
  const editorPaneRef = useRef<HTMLDivElement>(null);
  const previewPaneRef = useRef<HTMLDivElement>(null);
  const onPaneScroll = useScrollSync(editorPaneRef, previewPaneRef);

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
  useLayoutEffect(fitEditor, [text, viewMode, fitEditor]);
  useEffect(() => {
    window.addEventListener("resize", fitEditor);
    return () => window.removeEventListener("resize", fitEditor);
  }, [fitEditor]);

  useEffect(() => {
    if (editing) textareaRef.current?.focus();
  }, [editing, viewMode]);

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.nativeEvent.isComposing) return;
    const edit = editorKeyEdit(event.currentTarget, event);
    if (!edit) return;
    event.preventDefault();
    applyEdit(event.currentTarget, edit, onEdit);
  };

  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    const item = Array.from(event.clipboardData.items).find((candidate) => candidate.type.startsWith("image/"));
    if (!item) return;
    event.preventDefault();
    const image = item.getAsFile();
    if (!currentFilePath || !image) return;
    const field = event.currentTarget;
    savePastedImage(image, currentFilePath, Date.now()).then(
      (name) => {
        if (field.isConnected) applyEdit(field, insertAtSelection(field, `![](${name})`), onEdit);
      },
      (error: unknown) => console.error("Paste image failed:", error),
    );
  };

  const editor = (
    <textarea
      ref={textareaRef}
      className="md-editor"
      value={text}
      spellCheck={false}
      onChange={(event) => onEdit(event.target.value)}
      onKeyDown={onKeyDown}
      onPaste={onPaste}
    />
  );
  const article = (
    <article
      ref={articleRef}
      className={`md-body theme-${themeId}`}
      {...{ [FIND_ROOT_ATTRIBUTE]: "" }}
      dangerouslySetInnerHTML={{ __html: html }}
    />
  );

  return (
    <div key={viewMode} className="md-view content-fade">
      {editing && <MarkdownToolbar textareaRef={textareaRef} onEdit={onEdit} currentFilePath={currentFilePath} />}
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
