// Splitting of a large Markdown source into sections that render on their own,
// so that the first one paints at once and the rest follow in later slices.
// A full block parse of a large source costs as much as rendering it, so one
// pass over its lines finds the boundaries: blank lines outside fenced code,
// not followed by an indented line or a list item (list items and their
// continuations stay in one list), and not inside an element an HTML block
// opened. The same pass collects the reference-style link definitions of the
// whole text, which every section's render is given. It goes only as far as
// the sections taken so far, unless a definition may lie further on.
//
// A block no boundary ends (one huge paragraph, a file of random bytes, a
// single line of megabytes) would still be parsed, sanitised and laid out in
// one go, each growing with its length, some faster than linearly. A block
// longer than PIECE_LIMIT is cut into pieces of a quarter of it, at line ends
// or, within one long line, at a character; a fenced code block is cut in
// pieces of the whole limit, closed at the end of each and opened again in
// the next, and a table's later pieces repeat its header. The pieces show as
// consecutive blocks. A shorter block is never cut: the section ends at the
// last boundary before it instead. A piece of nothing but definitions renders
// to nothing and is left out.
import { markdownParser, type References } from "./renderMarkdown";

// Sources up to this length render in one piece, unless a block in them is
// longer than PIECE_LIMIT.
export const PROGRESSIVE_THRESHOLD = 200_000;
// A section is closed at the first boundary after this many characters, or
// at the last one before it would pass PIECE_LIMIT. Each later section is one
// slice of work, short enough not to hold up what the window must answer.
export const SECTION_SIZE = 16_000;
// No section is longer than this (plus the fence or table header it repeats).
export const PIECE_LIMIT = 32_000;

// The first section is shorter: it need only fill the window to be painted.
export const HEAD_SIZE = 5_000;

export interface MarkdownSections {
  sections: string[];
  references: References;
}

// How far the reading of sections has come: every definition that starts
// before `read` is collected, unless the run of them is still open.
// `definitions` tells apart the texts the definitions were read from.
interface Scan {
  read: number;
  openDefinitions: boolean;
  definitions: Fingerprint;
}

// FNV-1a over the UTF-16 units of the texts added, and their count.
class Fingerprint {
  private hash = 0x811c9dc5;
  private texts = 0;

  add(text: string) {
    let hash = this.hash;
    for (let i = 0; i < text.length; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
    this.hash = hash;
    this.texts++;
  }

  toString(): string {
    return `${this.texts}:${(this.hash >>> 0).toString(36)}`;
  }
}

// Lines the reading goes through between two chances to stop.
const LINES_PER_STEP = 4096;

// The sections of a source, read only as far as they are asked for, so that
// the first one renders before the rest of a large source is looked at. The
// definitions a section is rendered with must be those of the whole text:
// `references` holds them once `referencesComplete()`, which is at once when
// no definition can follow what was read (a definition holds "]:"), else
// after `readAll()` or enough `readFor` slices.
export class MarkdownSectionReader {
  readonly references: References = {};
  private readonly sections: string[] = [];
  private readonly rest: Iterator<string | null, void> | null;
  private readonly scan: Scan;
  private readonly lastDefinition: number;

  constructor(
    text: string,
    threshold: number = PROGRESSIVE_THRESHOLD,
    sectionSize: number = SECTION_SIZE,
    pieceLimit: number = PIECE_LIMIT,
    headSize: number = Math.min(HEAD_SIZE, sectionSize),
  ) {
    if (text.length <= threshold && !hasLongBlock(text, pieceLimit)) {
      this.sections.push(text);
      this.rest = null;
      this.scan = { read: text.length, openDefinitions: false, definitions: new Fingerprint() };
      this.lastDefinition = -1;
      return;
    }
    const source = normalised(text);
    this.scan = { read: 0, openDefinitions: false, definitions: new Fingerprint() };
    this.lastDefinition = source.lastIndexOf("]:");
    this.rest = sectionsOf(source, this.references, this.scan, { head: headSize, section: sectionSize, piece: pieceLimit });
  }

  // The section at `index`, or undefined past the last one.
  section(index: number): string | undefined {
    while (this.sections.length <= index && this.readOn()) {
      // read on
    }
    return this.sections[index];
  }

  referencesComplete(): boolean {
    return !this.scan.openDefinitions && this.scan.read > this.lastDefinition;
  }

  // Reads on for about `budgetMs`, for a caller that must keep answering;
  // true once the definitions are complete.
  readFor(budgetMs: number): boolean {
    const until = performance.now() + budgetMs;
    while (!this.referencesComplete() && performance.now() < until && this.readOn()) {
      // read on
    }
    return this.referencesComplete();
  }

  // Tells apart the definitions read so far from those of another text, in
  // constant time: they follow from the texts they were read from.
  referencesKey(): string {
    return this.scan.definitions.toString();
  }

  // One step of reading; false at the end.
  private readOn(): boolean {
    const next = this.rest?.next();
    if (!next || next.done) return false;
    if (next.value !== null) this.sections.push(next.value);
    return true;
  }

  readAll(): string[] {
    this.section(Infinity);
    return this.sections;
  }
}

const FENCE_OPEN = /^[ \t]*(`{3,}|~{3,})(.*)$/;
const BLANK = /^[ \t]*$/;
const CONTINUES_BLOCK = /^([ \t]|[-*+][ \t]|\d{1,9}[.)][ \t])/;
const HEADING = /^ {0,3}#{1,6}([ \t]|$)/;
const DEFINITION_START = /^ {0,3}\[[^\]]/;
const HTML_START = /^ {0,3}</;
// No unquoted "<" inside a tag: a line of many unclosed tags stays linear.
const TAG = /<(\/?)([a-zA-Z][\w-]*)(?:[^<>"']|"[^"]*"|'[^']*')*?(\/?)>/g;
const TABLE_DELIMITER = /^ {0,3}\|?[ \t]*:?-+:?[ \t]*(\|[ \t]*:?-+:?[ \t]*)*\|?[ \t]*$/;
const VOID_ELEMENTS = new Set([
  "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr",
]);

interface Fence {
  marker: string;
  length: number;
  opening: string;
}

function fenceOpening(line: string): Fence | null {
  const match = FENCE_OPEN.exec(line);
  if (!match) return null;
  const marker = match[1];
  // A backtick fence's info string cannot itself hold a backtick.
  if (marker[0] === "`" && match[2].includes("`")) return null;
  return { marker: marker[0], length: marker.length, opening: line };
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

// A definition on one line whose label and address hold nothing to unescape
// or balance, and no title: for these the renderer's rule comes down to
// what `simpleDefinition` does, much faster than a block parse.
const SIMPLE_DEFINITION = /^ {0,3}\[([^[\]\\\n]{1,999})\]:[ \t]*([^\x00-\x20\x7f<>\\&"'()]+)[ \t]*$/;
// A line that may carry on the definition before it (with its title).
const TITLE_START = /^[ \t]*["'(]/;

// The label and address of `line` when it is a whole definition by itself.
function simpleDefinitionOf(line: string, next: string | undefined): { label: string; href: string } | null {
  const match = SIMPLE_DEFINITION.exec(line);
  if (!match || (next !== undefined && TITLE_START.test(next))) return null;
  const label = markdownParser.utils.normalizeReference(match[1]);
  const href = markdownParser.normalizeLink(match[2]);
  return label && markdownParser.validateLink(href) ? { label, href } : null;
}

// Whether a piece is nothing but whole definitions, which render to nothing.
function onlyDefinitions(piece: string): boolean {
  const lines = piece.split("\n");
  return lines.every((line, i) => BLANK.test(line) || simpleDefinitionOf(line, lines[i + 1]) !== null);
}

// The definitions of a run of lines that starts where a definition may (not
// inside a paragraph), read by the renderer's own rule as the lines come.
// A run of a million definitions is common enough in generated documents to
// need a fast path: a whole one-line definition is taken once the next line
// shows that no title follows it. From the first line it does not take, the
// renderer's block parse reads the rest of the run at its end, as it would
// after the definitions before.
class DefinitionRun {
  private pending: { line: string; start: number } | null = null;
  private parseFrom = -1;

  constructor(
    private readonly source: string,
    private readonly references: References,
    private readonly fingerprint: Fingerprint,
  ) {}

  add(line: string, start: number) {
    this.take(line);
    this.pending = { line, start };
    this.fingerprint.add(line);
  }

  end(at: number) {
    this.take(undefined);
    if (this.parseFrom < 0) return;
    const env = { references: this.references };
    markdownParser.block.parse(this.source.slice(this.parseFrom, at), markdownParser, env, []);
  }

  private take(next: string | undefined) {
    if (this.parseFrom >= 0 || !this.pending) return;
    const definition = simpleDefinitionOf(this.pending.line, next);
    if (!definition) this.parseFrom = this.pending.start;
    else if (this.references[definition.label] === undefined) {
      this.references[definition.label] = { href: definition.href, title: "" };
    }
  }
}

// The renderer's own line normalisation, so that sections render as the whole.
function normalised(text: string): string {
  return text.replace(/\r\n?/g, "\n").replace(/\0/g, "\uFFFD");
}

// Whether some run of the text between blank lines is longer than `limit`.
function hasLongBlock(text: string, limit: number): boolean {
  if (text.length <= limit) return false;
  let blockStart = 0;
  for (const blank of text.matchAll(/\n[ \t\r]*\n/g)) {
    if (blank.index - blockStart > limit) return true;
    blockStart = blank.index;
  }
  return text.length - blockStart > limit;
}

// Where a piece of a long line may end: after the last space in its second
// half, else at the limit, never between the two halves of a surrogate pair.
function lineCut(source: string, from: number, limit: number): number {
  const half = from + Math.ceil(limit / 2);
  const at = from + limit;
  // Searched in the second half only: a long line without spaces is cut in linear time.
  const space = source.slice(half, at).lastIndexOf(" ");
  if (space >= 0) return half + space + 1;
  const unit = source.charCodeAt(at - 1);
  return unit >= 0xd800 && unit <= 0xdbff ? at - 1 : at;
}

// The sections of `source` one after the other, read as far as the caller
// takes them; `scan` tells how far the definitions in `references` reach.
function* sectionsOf(
  source: string,
  references: References,
  scan: Scan,
  sizes: { head: number; section: number; piece: number },
): Generator<string | null, void, undefined> {
  const pieceLimit = sizes.piece;
  const sections: string[] = [];
  let count = 0;
  let sectionStart = 0;
  // What the next section opens with: the fence line or table header of a
  // block cut in two.
  let reopened = "";
  let lastBoundary = 0;
  let tableHeader = "";
  let previousLine = "";
  let longBlock = false;
  let fence: Fence | null = null;
  let previousBlank = true;
  let inParagraph = false;
  let inHtmlBlock = false;
  let openHtml = 0;
  let definitionRun: DefinitionRun | null = null;
  let lines = 0;
  const endDefinitionRun = (end: number) => {
    definitionRun?.end(end);
    definitionRun = null;
  };
  // `inBlock`: the cut falls inside the current block, not at a boundary.
  const cut = (at: number, inBlock = false) => {
    let piece = reopened + source.slice(sectionStart, at);
    reopened = "";
    if (inBlock && fence) {
      piece += `${piece.endsWith("\n") ? "" : "\n"}${fence.marker.repeat(fence.length)}\n`;
      reopened = `${fence.opening}\n`;
    } else if (inBlock && source[at - 1] === "\n") {
      reopened = tableHeader;
    }
    if (!onlyDefinitions(piece)) sections.push(piece);
    count++;
    sectionStart = at;
  };
  // The block up to `end` in pieces of at most `size` that end at line ends
  // (a table's first piece holds a row besides its header).
  const cutAtLines = (end: number, size: number) => {
    let pieceEnd = sectionStart;
    for (let at = source.indexOf("\n", sectionStart) + 1; at > 0 && at <= end; at = source.indexOf("\n", at) + 1) {
      if (at - sectionStart > size && pieceEnd > sectionStart + tableHeader.length) cut(pieceEnd, true);
      pieceEnd = at;
    }
    if (end > sectionStart) cut(end, true);
  };
  let lineStart = 0;
  while (lineStart < source.length) {
    const newline = source.indexOf("\n", lineStart);
    const lineEnd = newline === -1 ? source.length : newline + 1;
    const line = source.slice(lineStart, newline === -1 ? source.length : newline);
    // A line that would take the section past the limit ends it at the last
    // boundary, else starts the next one itself (a fence's closing line stays
    // with what it closes); a line longer than the limit is cut itself.
    const closing = fence !== null && closesFence(line, fence);
    const limit = () => (longBlock && !fence ? pieceLimit / 4 : pieceLimit);
    if (lineStart > sectionStart && lineEnd - sectionStart > limit() + 1 && !closing) {
      if (lastBoundary > sectionStart) cut(lastBoundary);
      if (lineStart > sectionStart && lineEnd - sectionStart > limit() + 1) {
        if (fence) cut(lineStart, true);
        else cutAtLines(lineStart, pieceLimit / 4);
        longBlock = true;
      }
    }
    while (lineEnd - sectionStart > limit() + 1) {
      cut(lineCut(source, sectionStart, limit()), true);
      longBlock = true;
    }
    if (fence) {
      if (closing) {
        fence = null;
        longBlock = false;
      }
      previousBlank = false;
    } else if (BLANK.test(line)) {
      endDefinitionRun(lineStart);
      previousBlank = true;
      inParagraph = false;
      inHtmlBlock = false;
      tableHeader = "";
      longBlock = false;
    } else {
      if (previousBlank && openHtml === 0 && !CONTINUES_BLOCK.test(line)) {
        lastBoundary = lineStart;
        if (lineStart - sectionStart >= (count === 0 ? sizes.head : sizes.section)) cut(lineStart);
      }
      if (inParagraph && !tableHeader && TABLE_DELIMITER.test(line) && previousLine.includes("|")) {
        tableHeader = `${previousLine}\n${line}\n`;
      }
      fence = fenceOpening(line);
      if (fence) endDefinitionRun(lineStart);
      else if (!definitionRun && !inParagraph && DEFINITION_START.test(line)) {
        definitionRun = new DefinitionRun(source, references, scan.definitions);
      }
      definitionRun?.add(line, lineStart);
      if (!inHtmlBlock && previousBlank && HTML_START.test(line)) inHtmlBlock = true;
      if (inHtmlBlock) openHtml = Math.max(0, openHtml + openedElements(line));
      inParagraph = !fence && !HEADING.test(line);
      previousBlank = false;
    }
    previousLine = line;
    lineStart = lineEnd;
    scan.read = lineStart;
    scan.openDefinitions = definitionRun !== null;
    if (sections.length > 0) yield* sections.splice(0);
    else if (++lines % LINES_PER_STEP === 0) yield null;
  }
  endDefinitionRun(source.length);
  scan.read = source.length;
  scan.openDefinitions = false;
  yield reopened + source.slice(sectionStart);
}

export function splitMarkdownSections(
  text: string,
  threshold: number = PROGRESSIVE_THRESHOLD,
  sectionSize: number = SECTION_SIZE,
  pieceLimit: number = PIECE_LIMIT,
  headSize: number = Math.min(HEAD_SIZE, sectionSize),
): MarkdownSections {
  const reader = new MarkdownSectionReader(text, threshold, sectionSize, pieceLimit, headSize);
  return { sections: reader.readAll(), references: reader.references };
}
