// Splitting of a large Markdown source into sections that render on their own,
// so that the first one paints at once and the rest follow in later slices.
// A full block parse of a large source costs as much as rendering it, so one
// pass over its lines finds the boundaries: blank lines outside fenced code,
// not followed by an indented line or a list item (list items and their
// continuations stay in one list), and not inside an element an HTML block
// opened. The same pass collects the reference-style link definitions of the
// whole text, which every section's render is given.
import { markdownParser, type References } from "./renderMarkdown";

// Sources up to this length render in one piece, exactly as before.
export const PROGRESSIVE_THRESHOLD = 200_000;
// A section is closed at the first boundary after this many characters.
export const SECTION_SIZE = 32_000;

export interface MarkdownSections {
  sections: string[];
  references: References;
}

const FENCE_OPEN = /^[ \t]*(`{3,}|~{3,})(.*)$/;
const BLANK = /^[ \t]*$/;
const CONTINUES_BLOCK = /^([ \t]|[-*+][ \t]|\d{1,9}[.)][ \t])/;
const HEADING = /^ {0,3}#{1,6}([ \t]|$)/;
const DEFINITION_START = /^ {0,3}\[[^\]]/;
const HTML_START = /^ {0,3}</;
const TAG = /<(\/?)([a-zA-Z][\w-]*)(?:[^>"']|"[^"]*"|'[^']*')*?(\/?)>/g;
const VOID_ELEMENTS = new Set([
  "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr",
]);

interface Fence {
  marker: string;
  length: number;
}

function fenceOpening(line: string): Fence | null {
  const match = FENCE_OPEN.exec(line);
  if (!match) return null;
  const marker = match[1];
  // A backtick fence's info string cannot itself hold a backtick.
  if (marker[0] === "`" && match[2].includes("`")) return null;
  return { marker: marker[0], length: marker.length };
}

function closesFence(line: string, fence: Fence): boolean {
  const body = line.trim();
  return body.length >= fence.length && [...body].every((char) => char === fence.marker);
}

// How many elements a line of an HTML block leaves open (negative for closed ones).
function openedElements(html: string): number {
  let depth = 0;
  for (const [, closing, name, selfClosing] of html.matchAll(TAG)) {
    if (VOID_ELEMENTS.has(name.toLowerCase()) || selfClosing) continue;
    depth += closing ? -1 : 1;
  }
  return depth;
}

// The definitions in a run of lines that starts where a definition may (not
// inside a paragraph), read by the renderer's own rule.
function collectDefinitions(run: string, references: References) {
  const env = { references };
  markdownParser.block.parse(run, markdownParser, env, []);
}

// The renderer's own line normalisation, so that sections render as the whole.
function normalised(text: string): string {
  return text.replace(/\r\n?/g, "\n").replace(/\0/g, "\uFFFD");
}

export function splitMarkdownSections(
  text: string,
  threshold: number = PROGRESSIVE_THRESHOLD,
  sectionSize: number = SECTION_SIZE,
): MarkdownSections {
  if (text.length <= threshold) return { sections: [text], references: {} };
  const source = normalised(text);
  const references: References = {};
  const sections: string[] = [];
  let sectionStart = 0;
  let fence: Fence | null = null;
  let previousBlank = true;
  let inParagraph = false;
  let inHtmlBlock = false;
  let openHtml = 0;
  let definitionRun = -1;
  const endDefinitionRun = (end: number) => {
    if (definitionRun >= 0) collectDefinitions(source.slice(definitionRun, end), references);
    definitionRun = -1;
  };
  let lineStart = 0;
  while (lineStart < source.length) {
    const newline = source.indexOf("\n", lineStart);
    const lineEnd = newline === -1 ? source.length : newline + 1;
    const line = source.slice(lineStart, newline === -1 ? source.length : newline);
    if (fence) {
      if (closesFence(line, fence)) fence = null;
      previousBlank = false;
    } else if (BLANK.test(line)) {
      endDefinitionRun(lineStart);
      previousBlank = true;
      inParagraph = false;
      inHtmlBlock = false;
    } else {
      if (previousBlank && openHtml === 0 && lineStart - sectionStart >= sectionSize && !CONTINUES_BLOCK.test(line)) {
        sections.push(source.slice(sectionStart, lineStart));
        sectionStart = lineStart;
      }
      fence = fenceOpening(line);
      if (fence) endDefinitionRun(lineStart);
      else if (definitionRun < 0 && !inParagraph && DEFINITION_START.test(line)) definitionRun = lineStart;
      if (!inHtmlBlock && previousBlank && HTML_START.test(line)) inHtmlBlock = true;
      if (inHtmlBlock) openHtml = Math.max(0, openHtml + openedElements(line));
      inParagraph = !fence && !HEADING.test(line);
      previousBlank = false;
    }
    lineStart = lineEnd;
  }
  endDefinitionRun(source.length);
  sections.push(source.slice(sectionStart));
  return { sections, references };
}
