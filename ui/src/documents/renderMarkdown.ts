// The one Markdown-to-HTML function of the interface: markdown-it with
// automatic links and typographic replacements, highlight.js for fenced code
// (every language registered), and the document sanitiser over the result. Given the
// document's path, its local images are shown from the document's folder.
import MarkdownIt from "markdown-it";
import hljs from "highlight.js";
import { escapeHtml } from "../platform/html";
import { localImageAddress } from "./imageSources";
import { sanitizeDocumentHtml } from "./sanitizeDocument";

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

// The block parser of the same renderer, for splitting large sources.
export const markdownParser = renderer;

// Reference-style link definitions by normalised label, as the parser collects them.
export type References = Record<string, { href: string; title: string }>;

// `references` are definitions known beyond the text itself (those of the
// whole document when the text is one of its sections). The parser only adds
// labels it does not know yet, so one object serves every section.
export function renderMarkdown(text: string, documentPath = "", references: References = {}): string {
  const html = renderer.render(text, { references });
  return sanitizeDocumentHtml(html, documentPath ? (src) => localImageAddress(src, documentPath) : undefined);
}
