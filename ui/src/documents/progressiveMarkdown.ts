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
import type StateBlock from "markdown-it/lib/rules_block/state_block.mjs";
import referenceRule from "markdown-it/lib/rules_block/reference.mjs";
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
// before `read` is collected.
// `definitions` tells apart the texts the definitions were read from.
interface Scan {
  read: number;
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
      this.scan = { read: text.length, definitions: new Fingerprint() };
      this.lastDefinition = -1;
      return;
    }
    const source = normalised(text);
    this.scan = { read: 0, definitions: new Fingerprint() };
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
    return this.scan.read > this.lastDefinition;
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
const DEFINITION_START = /^ {0,3}\[(?!\])/;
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

// A link definition, in any of its forms (a title on the next line or over
// several, an address in angle brackets, a label over lines), is read by the
// renderer's own rule on its own, so that a million of them are read in linear
// time and the reading can stop between any two. The rule reads over a window
// of the source; one that looked past the window's end is read again over a
// window twice as long, so that it reads what the whole source would give.
const WINDOW_CHARS = 64 * 1024;
// A definition on one line whose label and address hold nothing to unescape
// or balance, and no title; one on the next line starts as TITLE_START.
const SIMPLE_DEFINITION = /^ {0,3}\[([^[\]\\\n]{1,999})\]:[ \t]*([^\x00-\x20\x7f<>\\&"'()]+)[ \t]*$/;
const TITLE_START = /^[ \t]*["'(]/;
// Stands for the unread source past a window: the rule asking whether it is
// blank means the window was too short.
const PAST_WINDOW = "\u2026";

interface DefinitionWindow {
  from: number;
  to: number;
  state: StateBlock;
  // The line past the window, or -1 when the window reaches the end of the source.
  pastLine: number;
  lookedPast: boolean;
}

class Definitions {
  private window: DefinitionWindow | null = null;
  // Where each definition not yet put in a section ends, by where it starts.
  private readonly ends = new Map<number, number>();

  constructor(
    private readonly source: string,
    private readonly references: References,
  ) {}

  // The end of the definition that starts at `at` (after its last line's
  // newline), or -1 when none starts there.
  readAt(at: number): number {
    const simple = this.simpleAt(at);
    if (simple) return simple;
    for (let size = WINDOW_CHARS; ; size *= 2) {
      const window = this.windowFrom(at, size);
      const { state } = window;
      const line = lineAt(state, at - window.from);
      // Read into a list of its own: a reading past the window is not taken.
      const read: References = {};
      state.env = { references: read };
      window.lookedPast = false;
      const found = referenceRule(state, line, state.lineMax, false);
      if (window.lookedPast) {
        this.window = null;
        continue;
      }
      if (!found) return -1;
      for (const [label, definition] of Object.entries(read)) this.references[label] ??= definition;
      const end = window.from + lineStartOf(state, state.line, window.to - window.from);
      this.ends.set(at, end);
      return end;
    }
  }

  // The common one-line form without a title comes down to a pattern, read
  // much faster than by the rule: its end, or 0 for another form.
  private simpleAt(at: number): number {
    const newline = this.source.indexOf("\n", at);
    if (newline === -1) return 0;
    const match = SIMPLE_DEFINITION.exec(this.source.slice(at, newline));
    const nextEnd = this.source.indexOf("\n", newline + 1);
    const next = this.source.slice(newline + 1, nextEnd === -1 ? this.source.length : nextEnd);
    if (!match || TITLE_START.test(next)) return 0;
    const label = markdownParser.utils.normalizeReference(match[1]);
    const href = markdownParser.normalizeLink(match[2]);
    if (!label || !markdownParser.validateLink(href)) return 0;
    this.references[label] ??= { href, title: "" };
    this.ends.set(at, newline + 1);
    return newline + 1;
  }

  // Whether the source from `from` to `to` is nothing but blank lines and
  // definitions already read; those are forgotten.
  onlyDefinitions(from: number, to: number): boolean {
    let at = from;
    let only = true;
    while (at < to && only) {
      const end = this.ends.get(at);
      if (end !== undefined) {
        this.ends.delete(at);
        at = end;
        continue;
      }
      const newline = this.source.indexOf("\n", at);
      const lineEnd = newline === -1 || newline >= to ? to : newline + 1;
      only = BLANK.test(this.source.slice(at, newline === -1 || newline >= to ? to : newline));
      at = lineEnd;
    }
    for (const start of this.ends.keys()) if (start < to) this.ends.delete(start);
    return only;
  }

  private windowFrom(at: number, size: number): DefinitionWindow {
    const current = this.window;
    if (current && at >= current.from && at < current.to) return current;
    const newline = this.source.indexOf("\n", at + size);
    const to = newline === -1 ? this.source.length : newline + 1;
    const text = this.source.slice(at, to);
    const past = to < this.source.length;
    const state = new markdownParser.block.State(past ? text + PAST_WINDOW : text, markdownParser, {}, []);
    const window: DefinitionWindow = { from: at, to, state, pastLine: past ? state.lineMax - 1 : -1, lookedPast: false };
    const isEmpty = state.isEmpty.bind(state);
    state.isEmpty = (line: number) => {
      if (line === window.pastLine) window.lookedPast = true;
      return isEmpty(line);
    };
    this.window = window;
    return window;
  }
}

// The line of the window's state that starts at `offset`.
function lineAt(state: StateBlock, offset: number): number {
  let low = 0;
  let high = state.lineMax - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (state.bMarks[middle] <= offset) low = middle;
    else high = middle - 1;
  }
  return low;
}

// Where `line` of the window's state starts, or `end` past its last line.
function lineStartOf(state: StateBlock, line: number, end: number): number {
  return line < state.lineMax ? Math.min(state.bMarks[line], end) : end;
}

// The renderer's own line normalisation, so that sections render as the whole.
function normalised(text: string): string {
  // Most texts need neither replacement; each would read the whole text.
  if (!text.includes("\r") && !text.includes("\0")) return text;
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
  const definitions = new Definitions(source, references);
  let lines = 0;
  // `inBlock`: the cut falls inside the current block, not at a boundary.
  const cut = (at: number, inBlock = false) => {
    let piece = reopened + source.slice(sectionStart, at);
    const rendersNothing = definitions.onlyDefinitions(sectionStart, at) && !reopened && !(inBlock && fence);
    reopened = "";
    if (inBlock && fence) {
      piece += `${piece.endsWith("\n") ? "" : "\n"}${fence.marker.repeat(fence.length)}\n`;
      reopened = `${fence.opening}\n`;
    } else if (inBlock && source[at - 1] === "\n") {
      reopened = tableHeader;
    }
    if (!rendersNothing) sections.push(piece);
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
    let lineEnd = newline === -1 ? source.length : newline + 1;
    let line = source.slice(lineStart, newline === -1 ? source.length : newline);
    // A definition over several lines goes on as one.
    const definitionEnd: number = !fence && !inParagraph && DEFINITION_START.test(line) ? definitions.readAt(lineStart) : -1;
    if (definitionEnd > lineEnd) {
      lineEnd = definitionEnd;
      line = source.slice(lineStart, source[lineEnd - 1] === "\n" ? lineEnd - 1 : lineEnd);
    }
    if (definitionEnd >= 0) scan.definitions.add(line);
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
      if (!inHtmlBlock && previousBlank && HTML_START.test(line)) inHtmlBlock = true;
      if (inHtmlBlock) openHtml = Math.max(0, openHtml + openedElements(line));
      inParagraph = !fence && !HEADING.test(line) && definitionEnd < 0;
      previousBlank = false;
    }
    previousLine = line;
    lineStart = lineEnd;
    scan.read = lineStart;
    if (sections.length > 0) yield* sections.splice(0);
    else if (++lines % LINES_PER_STEP === 0) yield null;
  }
  scan.read = source.length;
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
