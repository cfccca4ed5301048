// Highlighting of a code file, cut into one piece of HTML a line so that a
// view can draw any line on its own. Runs in the highlighting worker.
import hljs from "highlight.js";

// Language detection tries every language, so a large file is detected on
// its beginning and then highlighted as a whole in the language found.
export const DETECTION_SAMPLE_CHARS = 100_000;

function highlightedHtml(text: string, language: string): string | null {
  if (hljs.getLanguage(language)) return hljs.highlight(text, { language }).value;
  if (text.length <= DETECTION_SAMPLE_CHARS) return hljs.highlightAuto(text).value;
  const detected = hljs.highlightAuto(text.slice(0, DETECTION_SAMPLE_CHARS)).language;
  return detected ? hljs.highlight(text, { language: detected }).value : null;
}

// Cuts highlighted HTML at its line breaks: the spans open at a break are
// closed at the end of the line and opened again on the next.
export function splitHighlightedLines(html: string): string[] {
  const lines: string[] = [];
  const open: string[] = [];
  let line = "";
  let from = 0;
  const token = /<span[^>]*>|<\/span>|\n/g;
  for (let match = token.exec(html); match; match = token.exec(html)) {
    line += html.slice(from, match.index);
    from = match.index + match[0].length;
    if (match[0] === "\n") {
      lines.push(line + "</span>".repeat(open.length));
      line = open.join("");
    } else if (match[0] === "</span>") {
      open.pop();
      line += match[0];
    } else {
      open.push(match[0]);
      line += match[0];
    }
  }
  lines.push(line + html.slice(from));
  return lines;
}

// One piece of HTML a line, or null when highlighting fails or finds no
// language, and the text is shown as it is.
export function highlightedLines(text: string, language: string): string[] | null {
  try {
    const html = highlightedHtml(text, language);
    return html === null ? null : splitHighlightedLines(html);
  } catch {
    return null;
  }
}
