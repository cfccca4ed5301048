// The one Markdown-to-HTML function of the interface: markdown-it with
// automatic links and typographic replacements, highlight.js for fenced code
// (every language registered), and DOMPurify over the result. Given the
// document's path, its local images are shown from the document's folder.
import MarkdownIt from "markdown-it";
import hljs from "highlight.js";
import DOMPurify from "dompurify";
import { localImageAddress } from "./imageSources";

export function escapeHtml(text: string): string {
  return text.replaceAll("&", "&amp;").replaceAll("<", "&lt;").replaceAll(">", "&gt;").replaceAll('"', "&quot;");
}

function highlightBlock(code: string, language: string): string {
  if (language && hljs.getLanguage(language)) {
    try {
      return `<pre class="hljs"><code>${hljs.highlight(code, { language, ignoreIllegals: true }).value}</code></pre>`;
    } catch {
      // falls through to the escaped text
    }
  }
  return `<pre class="hljs"><code>${escapeHtml(code)}</code></pre>`;
}

const renderer = new MarkdownIt({ html: true, linkify: true, typographer: true, highlight: highlightBlock });

const PURIFY_OPTIONS = { ADD_TAGS: ["pre", "code"], ADD_ATTR: ["class"] };

export function renderMarkdown(text: string, documentPath = ""): string {
  const html = renderer.render(text);
  if (!documentPath) return DOMPurify.sanitize(html, PURIFY_OPTIONS);
  // After the sanitiser's own address checks, which would drop the asset scheme.
  DOMPurify.addHook("afterSanitizeAttributes", (node) => {
    const src = node.tagName === "IMG" ? node.getAttribute("src") : null;
    if (src) node.setAttribute("src", localImageAddress(src, documentPath));
  });
  try {
    return DOMPurify.sanitize(html, PURIFY_OPTIONS);
  } finally {
    DOMPurify.removeHook("afterSanitizeAttributes");
  }
}
