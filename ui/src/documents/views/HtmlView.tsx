// An HTML file: previewed in a sandboxed frame, or its source highlighted.
// The frame runs the file's own scripts but has no same-origin access, so
// they cannot reach the command channel or the app's storage; it is served
// by the host under a policy of its own that allows no network access (an
// in-memory blob would inherit the page's policy, which refuses inline
// scripts).
import DOMPurify from "dompurify";
import hljs from "highlight.js";
import { useEffect, useMemo, useState } from "react";
import { closePreview, openPreview } from "../../framework/preview";
import { useI18n } from "../../i18n";
import { escapeHtml } from "../../platform/html";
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

// The preview address of the text, released when the text changes or the view goes.
function usePreviewAddress(text: string): string {
  const [url, setUrl] = useState("");
  useEffect(() => {
    let made = "";
    let live = true;
    openPreview(text).then(
      (address) => {
        if (live) setUrl((made = address));
        else void closePreview(address);
      },
      (error: unknown) => console.error("HTML preview failed:", error),
    );
    return () => {
      live = false;
      if (made) void closePreview(made);
    };
  }, [text]);
  return url;
}

function Preview({ text }: { text: string }) {
  const url = usePreviewAddress(text);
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
