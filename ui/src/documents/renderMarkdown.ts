// The one Markdown-to-HTML function of the interface: markdown-it with
// automatic links and typographic replacements, highlight.js for fenced code
// (every language registered), and DOMPurify over the result.
import MarkdownIt from "markdown-it";
import hljs from "highlight.js";
import DOMPurify from "dompurify";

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

export function renderMarkdown(text: string): string {
  return DOMPurify.sanitize(renderer.render(text), { ADD_TAGS: ["pre", "code"], ADD_ATTR: ["class"] });
}
