// An HTML file: previewed in a sandboxed frame, or its source highlighted.
// The frame may run the page's scripts but has no same-origin access, so
// they cannot reach the command channel or the app's storage.
import DOMPurify from "dompurify";
import hljs from "highlight.js";
import { useEffect, useMemo, useState } from "react";
import { useI18n } from "../../i18n";
import { escapeHtml } from "../renderMarkdown";
import { FIND_ROOT_ATTRIBUTE } from "../editor/findHighlights";

// More than 20 characters remain after scripts, styles and tags are gone.
export function hasVisibleText(html: string): boolean {
  const text = html
    .replace(/<script[\s\S]*?<\/script>/gi, "")
    .replace(/<style[\s\S]*?<\/style>/gi, "")
    .replace(/<[^>]*>/g, "");
  return text.trim().length > 20;
}

function highlightedSource(text: string): string {
  try {
    return DOMPurify.sanitize(hljs.highlight(text, { language: "xml" }).value);
  } catch {
    return DOMPurify.sanitize(escapeHtml(text));
  }
}

// The in-memory address of the text, released when the text changes or the view goes.
function useObjectUrl(text: string): string {
  const [url, setUrl] = useState("");
  useEffect(() => {
    const made = URL.createObjectURL(new Blob([text], { type: "text/html;charset=utf-8" }));
    setUrl(made);
    return () => URL.revokeObjectURL(made);
  }, [text]);
  return url;
}

function Preview({ text }: { text: string }) {
  const url = useObjectUrl(text);
  return url ? <iframe title="HTML Preview" src={url} sandbox="allow-scripts" className="html-preview-frame" /> : null;
}

export function HtmlView({ text }: { text: string }) {
  const { t } = useI18n();
  const [preview, setPreview] = useState(() => hasVisibleText(text));
  const source = useMemo(() => (preview ? "" : highlightedSource(text)), [preview, text]);
  const tab = (active: boolean) => `html-tab${active ? " html-tab-active" : ""}`;
  return (
    <div className="html-view">
      <div className="html-view-bar">
        <button type="button" className={tab(!preview)} onClick={() => setPreview(false)}>
          {t("content.source")}
        </button>
        <button type="button" className={tab(preview)} onClick={() => setPreview(true)}>
          {t("content.preview")}
        </button>
      </div>
      {preview ? (
        <Preview text={text} />
      ) : (
        <div className="view-scroll" style={{ padding: 0 }} {...{ [FIND_ROOT_ATTRIBUTE]: "" }}>
          <pre className="html-source">
            <code className="hljs language-html" dangerouslySetInnerHTML={{ __html: source }} />
          </pre>
        </div>
      )}
    </div>
  );
}
