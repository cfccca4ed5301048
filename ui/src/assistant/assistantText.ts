// The assistant-text renderer: fenced code blocks, bold, inline code and file
// references that link to a line. The model's text is escaped before any
// markup is added and the result is sanitised, so nothing the model writes
// ever becomes live HTML.
import DOMPurify from "dompurify";
import { escapeHtml } from "../platform/html";

const FENCE = /```([\s\S]*?)```/g;

// A path ending in an extension, ":" and a line, optionally "-" and an end
// line; not glued to a backtick, an angle bracket or a word character, and
// starting where the path starts: never inside an address after its scheme's
// ":" ("http://127.0.0.1:18666" is no file). The look-arounds also know the escaped brackets, since the pattern runs on
// escaped text. The line part is matched atomically (a captured look-ahead),
// so "a.ts:42-50x" cannot shrink to the link "a.ts:42".
export const FILE_REFERENCE = /(?<![`<\w./\\:-]|&lt;)([\w./\\-]+\.[A-Za-z0-9]+):(?=(\d+(?:-\d+)?))\2(?![`>\w]|&gt;)/g;

export interface FileReference {
  path: string;
  line: number;
  endLine: number | null;
  text: string;
}

export function fileReferences(text: string): FileReference[] {
  return [...text.matchAll(FILE_REFERENCE)].map((match) => {
    const [line, endLine] = match[2].split("-");
    return { path: match[1], line: Number(line), endLine: endLine === undefined ? null : Number(endLine), text: match[0] };
  });
}

// The inside of a fenced block without its language-tag line (kept when the
// block is a single line).
function fencedCode(inside: string): string {
  const newline = inside.indexOf("\n");
  return newline < 0 ? inside : inside.slice(newline + 1);
}

function markup(text: string): string {
  return escapeHtml(text)
    .replace(/\*\*(.+?)\*\*/g, "<strong>$1</strong>")
    .replace(/`([^`]+)`/g, '<code class="ai-inline-code">$1</code>')
    .replace(
      FILE_REFERENCE,
      (reference: string, path: string, lines: string) =>
        `<a class="ai-file-link" data-path="${path}" data-line="${lines.split("-")[0]}" title="${reference}">${reference}</a>`,
    );
}

export function sanitize(html: string): string {
  return DOMPurify.sanitize(html, { ALLOW_DATA_ATTR: false, ADD_ATTR: ["data-path", "data-line"] });
}

export type AnswerPiece = { kind: "code"; text: string } | { kind: "text"; text: string };

// Text between fenced blocks is cut into blocks of about this many
// characters, so that a growing answer renders only its last block again.
export const TEXT_BLOCK_CHARS = 2000;

// Where the block starting at `from` ends: just after the first line break
// past TEXT_BLOCK_CHARS, or at four times that in a line without one (never
// between the halves of a surrogate pair). It depends on nothing after that
// point, so a block once complete stays the same while the answer grows.
function blockEnd(text: string, from: number): number {
  const hardEnd = from + 4 * TEXT_BLOCK_CHARS;
  if (text.length <= from + TEXT_BLOCK_CHARS) return text.length;
  const newline = text.indexOf("\n", from + TEXT_BLOCK_CHARS - 1);
  if (newline >= 0 && newline < hardEnd) return newline + 1;
  if (text.length <= hardEnd) return text.length;
  const code = text.charCodeAt(hardEnd - 1);
  return code >= 0xd800 && code <= 0xdbff ? hardEnd + 1 : hardEnd;
}

// The answer as fenced code blocks and the text blocks between them.
export function answerPieces(text: string): AnswerPiece[] {
  const pieces: AnswerPiece[] = [];
  let from = 0;
  const addText = (part: string) => {
    for (let at = 0; at < part.length; ) {
      const end = blockEnd(part, at);
      pieces.push({ kind: "text", text: part.slice(at, end) });
      at = end;
    }
  };
  for (const match of text.matchAll(FENCE)) {
    addText(text.slice(from, match.index));
    pieces.push({ kind: "code", text: fencedCode(match[1]) });
    from = match.index + match[0].length;
  }
  addText(text.slice(from));
  return pieces;
}

// One text block as escaped, sanitised markup.
export function textHtml(text: string): string {
  return sanitize(markup(text));
}

// Escaped markup holds no "<" of the text's own, so a rule between blocks
// marks where one ends; the sanitiser starts a whole document for every call,
// which costs more than the blocks themselves.
const BLOCK_RULE = "<hr>";

// Several text blocks as textHtml makes each, sanitised in one pass.
export function textHtmlOfBlocks(texts: readonly string[]): string[] {
  if (texts.length < 2) return texts.map(textHtml);
  const parts = sanitize(texts.map(markup).join(BLOCK_RULE)).split(BLOCK_RULE);
  return parts.length === texts.length ? parts : texts.map(textHtml);
}

export interface HighlightPart {
  text: string;
  match: boolean;
}

// Every case-insensitive occurrence of `query` in `text`.
export function highlightParts(text: string, query: string): HighlightPart[] {
  if (query === "") return [{ text, match: false }];
  const lowerText = text.toLowerCase();
  const lowerQuery = query.toLowerCase();
  const parts: HighlightPart[] = [];
  let from = 0;
  for (let at = lowerText.indexOf(lowerQuery); at >= 0; at = lowerText.indexOf(lowerQuery, at + lowerQuery.length)) {
    if (at > from) parts.push({ text: text.slice(from, at), match: false });
    parts.push({ text: text.slice(at, at + lowerQuery.length), match: true });
    from = at + lowerQuery.length;
  }
  if (from < text.length) parts.push({ text: text.slice(from), match: false });
  return parts;
}

export function matchesQuery(content: string, query: string): boolean {
  return content.toLowerCase().includes(query.toLowerCase());
}
