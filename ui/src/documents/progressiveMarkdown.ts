// Splitting of a large Markdown source into sections that render on their own,
// so that the first one paints at once and the rest follow in later slices.
// Sections end at blank lines outside fenced code; a blank line followed by an
// indented line or a list item is not a boundary either, so that list items
// and their continuations stay in one list. Reference-style link definitions
// resolve only within their own section.

// Sources up to this length render in one piece, exactly as before.
export const PROGRESSIVE_THRESHOLD = 200_000;
// A section is closed at the first boundary after this many characters.
export const SECTION_SIZE = 32_000;

const FENCE_OPEN = /^[ \t]*(`{3,}|~{3,})(.*)$/;
const BLANK = /^[ \t]*$/;
const CONTINUES_BLOCK = /^([ \t]|[-*+][ \t]|\d{1,9}[.)][ \t])/;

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

export function splitMarkdownSections(
  text: string,
  threshold: number = PROGRESSIVE_THRESHOLD,
  sectionSize: number = SECTION_SIZE,
): string[] {
  if (text.length <= threshold) return [text];
  const sections: string[] = [];
  let sectionStart = 0;
  let fence: Fence | null = null;
  let previousBlank = false;
  let lineStart = 0;
  while (lineStart < text.length) {
    const newline = text.indexOf("\n", lineStart);
    const lineEnd = newline === -1 ? text.length : newline + 1;
    const line = text.slice(lineStart, newline === -1 ? text.length : newline).replace(/\r$/, "");
    if (fence) {
      if (closesFence(line, fence)) fence = null;
      previousBlank = false;
    } else if (BLANK.test(line)) {
      previousBlank = true;
    } else {
      if (previousBlank && lineStart - sectionStart >= sectionSize && !CONTINUES_BLOCK.test(line)) {
        sections.push(text.slice(sectionStart, lineStart));
        sectionStart = lineStart;
      }
      fence = fenceOpening(line);
      previousBlank = false;
    }
    lineStart = lineEnd;
  }
  sections.push(text.slice(sectionStart));
  return sections;
}
