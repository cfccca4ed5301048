// A code file: highlighted with line numbers for reading, a text area for editing.
import DOMPurify from "dompurify";
import hljs from "highlight.js";
import { useMemo } from "react";
import { escapeHtml } from "../renderMarkdown";
import { EditingArea } from "./PlainTextView";
import { FIND_ROOT_ATTRIBUTE } from "../editor/findHighlights";

export interface CodeViewProps {
  text: string;
  language: string;
  editing: boolean;
  onEdit: (text: string) => void;
}

export function highlightCode(text: string, language: string): string {
  try {
    const result = hljs.getLanguage(language) ? hljs.highlight(text, { language }) : hljs.highlightAuto(text);
    return DOMPurify.sanitize(result.value);
  } catch {
    return DOMPurify.sanitize(escapeHtml(text));
  }
}

export function CodeView({ text, language, editing, onEdit }: CodeViewProps) {
  const html = useMemo(() => highlightCode(text, language), [text, language]);
  const lines = useMemo(() => text.split("\n").length, [text]);
  if (editing) {
    return (
      <div className="view-scroll">
        <div className="text-column">
          <EditingArea text={text} onEdit={onEdit} className="code-editor" />
        </div>
      </div>
    );
  }
  return (
    <div className="view-scroll" style={{ padding: 16 }} {...{ [FIND_ROOT_ATTRIBUTE]: "" }}>
      <div style={{ display: "flex", justifyContent: "flex-end", marginBottom: 6 }}>
        <span className="code-badge">{language}</span>
      </div>
      <pre className="code-block">
        <span className="code-gutter" aria-hidden="true">
          {Array.from({ length: lines }, (_, i) => `${i + 1}\n`).join("")}
        </span>
        <code className={`hljs language-${language}`} dangerouslySetInnerHTML={{ __html: html }} />
      </pre>
    </div>
  );
}
