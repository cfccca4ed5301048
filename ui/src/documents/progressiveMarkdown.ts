// Splitting of a large Markdown source into sections that render on their own,
// so that the first one paints at once and the rest follow in later slices.
// The renderer's own block rules find where each top-level block ends, one
// block a step, so a section is always a run of whole blocks: an HTML block,
// a list, a quote, a comment or a fence is never cut, however long. The same
// reading collects the link definitions of the whole text by the renderer's
// own rule, wherever they stand (in quotes and list items too), and every
// section's render is given them. It goes only as far as the sections taken
// so far, unless a definition may lie further on.
//
// Two kinds of block are cut when longer than PIECE_LIMIT, as rendered whole
// they would hold up the window for seconds: a table, in pieces of rows that
// each repeat its header, and a paragraph (a file of random bytes, a single
// line of megabytes), or a quote or list that holds one, at line ends or,
// within one long line, at a character.
// A section of nothing but definitions renders to nothing and is left out.
import type StateBlock from "markdown-it/lib/rules_block/state_block.mjs";
import type Token from "markdown-it/lib/token.mjs";
import paragraphRule from "markdown-it/lib/rules_block/paragraph.mjs";
import tableRule from "markdown-it/lib/rules_block/table.mjs";
import { markdownParser, type References } from "./renderMarkdown";

// Sources up to this length render in one piece, unless a run between blank
// lines in them is longer than PIECE_LIMIT.
export const PROGRESSIVE_THRESHOLD = 200_000;
// A section is closed before the first block that starts this many characters
// after it, or before a block that would take it past PIECE_LIMIT. Each later
// section is one slice of work, short enough not to hold up the window.
export const SECTION_SIZE = 16_000;
// Sections are no longer than this, but for a single block that is.
export const PIECE_LIMIT = 32_000;

// The first section is shorter: it need only fill the window to be painted.
export const HEAD_SIZE = 5_000;

export interface MarkdownSections {
  sections: string[];
  references: References;
}

// How far the reading of sections has come: every definition in a block that
// starts before `read` is collected. `definitions` tells apart the
// definitions collected from those of another text.
interface Scan {
  read: number;
  definitions: Fingerprint;
}

// FNV-1a over the UTF-16 units of the texts added, and their count.
class Fingerprint {
  private hash = 0x811c9dc5;
  private texts = 0;

  add(...texts: string[]) {
    let hash = this.hash;
    for (const text of texts) {
      for (let i = 0; i < text.length; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
      hash = Math.imul(hash ^ 0x0a, 0x01000193);
    }
    this.hash = hash;
    this.texts++;
  }

  toString(): string {
    return `${this.texts}:${(this.hash >>> 0).toString(36)}`;
  }
}

// Blocks read between two chances to stop.
const BLOCKS_PER_STEP = 64;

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
  // constant time.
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

// The renderer's line normalisation, so that sections render as the whole.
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

const blockRules = markdownParser.block.ruler.getRules("");

// No unquoted "<" inside a tag: a line of many unclosed tags stays linear.
const TAG = /<(\/?)([a-zA-Z][\w-]*)(?:[^<>"']|"[^"]*"|'[^']*')*?(\/?)>/g;
const VOID_ELEMENTS = new Set([
  "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr",
]);

// Elements the HTML parser opens again in every later block until they close.
const FORMATTING_ELEMENTS = new Set([
  "a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u",
]);
const CODE_SPAN = /(`+)[^`][^]*?\1(?!`)/g;

// How many elements a block leaves open (negative for closed ones): an HTML
// block's elements, and the formatting elements of inline HTML in the text of
// others (code spans aside). The blocks up to where they close are one
// element in the page, or are formatted by it, so one section, as long as
// that stays within the limit.
function openedElements(html: string, only?: Set<string>): number {
  let depth = 0;
  for (const [, closing, name, selfClosing] of html.matchAll(TAG)) {
    const lowerName = name.toLowerCase();
    if (VOID_ELEMENTS.has(lowerName) || selfClosing || (only && !only.has(lowerName))) continue;
    depth += closing ? -1 : 1;
  }
  return depth;
}

function blockOpens(tokens: Token[]): number {
  let depth = 0;
  for (const token of tokens) {
    if (token.type === "html_block") depth += openedElements(token.content);
    else if (token.type === "inline" && token.content.includes("<")) depth += openedElements(token.content.replace(CODE_SPAN, ""), FORMATTING_ELEMENTS);
  }
  return depth;
}

// The rule that takes the top-level block at `line`, `state.line` after it.
function readBlock(state: StateBlock, line: number): (typeof blockRules)[number] {
  state.line = line;
  for (const rule of blockRules) {
    if (rule(state, line, state.lineMax, false)) return rule;
  }
  throw new Error("no block rule took the line");
}

// The source is read by the block rules over a window of it, so that the
// first section does not wait for the lines of the whole source to be marked.
const WINDOW_CHARS = 64 * 1024;

interface Window {
  from: number;
  to: number;
  state: StateBlock;
}

// The sections of `source` one after the other, read as far as the caller
// takes them; `scan` tells how far the definitions in `references` reach.
function* sectionsOf(
  source: string,
  references: References,
  scan: Scan,
  sizes: { head: number; section: number; piece: number },
): Generator<string | null, void, undefined> {
  // The end of the line that holds `offset`, after its newline.
  const lineEnd = (offset: number) => {
    const newline = source.indexOf("\n", offset);
    return newline === -1 ? source.length : newline + 1;
  };
  const stateOf = (text: string) => new markdownParser.block.State(text, markdownParser, {}, []);
  const pieceSize = sizes.piece / 4;
  const sections: string[] = [];
  let count = 0;
  let sectionStart = 0;
  // What the section opens with: the header of a table cut in two.
  let reopened = "";
  let rendersSomething = false;
  const cut = (at: number, reopen = "") => {
    if (rendersSomething) sections.push(reopened + source.slice(sectionStart, at));
    reopened = reopen;
    rendersSomething = reopen !== "";
    count++;
    sectionStart = at;
  };
  // The block from the section's start to `end` in pieces ending at line
  // ends, a line longer than a piece cut at a character.
  const cutLines = (end: number) => {
    rendersSomething = true;
    while (end - sectionStart > pieceSize) {
      const lineEnd = source.slice(sectionStart, sectionStart + pieceSize).lastIndexOf("\n") + 1;
      cut(lineEnd > 0 ? sectionStart + lineEnd : lineCut(source, sectionStart, pieceSize));
      rendersSomething = true;
    }
  };
  // A block longer than the limit that `rule` goes on with after `prefix`
  // (a table's header, a paragraph's line), from `from` in the section: read
  // on a piece at a time over the prefix and the next lines, and cut at line
  // ends, a table's pieces each with its header, a paragraph's lines longer
  // than a piece at a character. Where the block ends.
  function* longBlock(rule: (typeof blockRules)[number], prefix: string, from: number, reopen: string): Generator<string, number> {
    let start = from;
    let rowsInSection = 0;
    while (true) {
      const probeEnd = lineEnd(start + sizes.piece);
      const probe = stateOf(prefix + source.slice(start, probeEnd));
      const prefixLines = prefix.split("\n").length - 1;
      rule(probe, 0, probe.lineMax, false);
      const offsetOf = (line: number) => start + (line < probe.lineMax ? probe.bMarks[line] : probe.src.length) - prefix.length;
      for (let line = prefixLines; line < probe.line; line++) {
        const end = offsetOf(line + 1);
        if (reopened.length + end - sectionStart > pieceSize + reopen.length && rowsInSection > 0) {
          cut(offsetOf(line), reopen);
          rowsInSection = 0;
        }
        rendersSomething = true;
        rowsInSection++;
        while (!reopen && end - sectionStart > pieceSize) {
          cut(lineCut(source, sectionStart, pieceSize));
          rendersSomething = true;
        }
      }
      const end = offsetOf(probe.line);
      const ended = end < probeEnd || probeEnd >= source.length;
      start = end;
      yield* sections.splice(0);
      if (ended) return end;
    }
  }

  let window: Window | null = null;
  const windowFrom = (from: number, size: number): Window => {
    const to = lineEnd(from + size);
    return { from, to, state: stateOf(source.slice(from, to)) };
  };
  let at = 0;
  let blocks = 0;
  let openHtml = 0;
  while (at < source.length) {
    if (!window || at < window.from || window.to - at < WINDOW_CHARS / 2) window = windowFrom(at, WINDOW_CHARS);
    let state = window.state;
    let line = state.skipEmptyLines(lineOf(state, at - window.from));
    if (line >= state.lineMax && window.to >= source.length) break;
    if (line >= state.lineMax) {
      at = window.to;
      continue;
    }
    const blockStart = window.from + state.bMarks[line];
    const mayCut = openHtml === 0;
    if (mayCut && blockStart - sectionStart >= (count === 0 ? sizes.head : sizes.section)) cut(blockStart);
    // Read in a window long enough that the rule saw what ends the block:
    // the next block's first line and one after it.
    let rule: (typeof blockRules)[number];
    let found: References;
    let long = false;
    while (true) {
      found = {};
      state.env = { references: found };
      rule = readBlock(state, line);
      const next = state.skipEmptyLines(state.line);
      if (next + 2 < state.lineMax || window.to >= source.length) break;
      state.tokens.length = 0;
      // A paragraph that may yet turn out a definition is read on whole.
      const mayDefine = source[window.from + state.bMarks[line] + state.tShift[line]] === "[";
      long = (rule === tableRule || (rule === paragraphRule && !mayDefine)) && window.to - blockStart > sizes.piece;
      if (long) break;
      window = windowFrom(blockStart, 2 * (window.to - blockStart));
      state = window.state;
      line = 0;
    }
    const end = window.from + (state.line < state.lineMax ? state.bMarks[state.line] : state.src.length);
    long ||= (rule === tableRule || rule === paragraphRule) && end - blockStart > sizes.piece;
    for (const [label, definition] of Object.entries(found)) {
      if (references[label]) continue;
      references[label] = definition;
      scan.definitions.add(label, definition.href, definition.title);
    }
    const producedTokens = state.tokens.length > 0;
    // A quote or list holding a paragraph longer than the limit (random bytes
    // after a ">" take the rest in one lazy paragraph) is cut as one.
    const holdsLongText = !long && end - blockStart > sizes.piece && state.tokens.some((token) => token.type === "inline" && token.content.length > sizes.piece);
    openHtml = Math.max(0, openHtml + blockOpens(state.tokens));
    state.tokens.length = 0;
    if (holdsLongText) {
      if (blockStart > sectionStart) cut(blockStart);
      cutLines(end);
      at = end;
    } else if (long) {
      if (blockStart > sectionStart) cut(blockStart);
      if (rule === tableRule) {
        const headerEnd = lineEnd(lineEnd(blockStart));
        at = yield* longBlock(tableRule, source.slice(blockStart, headerEnd), headerEnd, source.slice(blockStart, headerEnd));
      } else {
        at = yield* longBlock(paragraphRule, "x\n", blockStart, "");
      }
    } else {
      // Elements left open hold a section together only up to the limit.
      if (blockStart > sectionStart && end - sectionStart > sizes.piece) cut(blockStart);
      rendersSomething ||= producedTokens;
      at = end;
    }
    scan.read = at;
    if (sections.length > 0) yield* sections.splice(0);
    else if (++blocks % BLOCKS_PER_STEP === 0) yield null;
  }
  scan.read = source.length;
  yield reopened + source.slice(sectionStart);
}

// The line of `state` that starts at `offset` (or the first after it).
function lineOf(state: StateBlock, offset: number): number {
  let low = 0;
  let high = state.lineMax;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (state.bMarks[middle] < offset) low = middle + 1;
    else high = middle;
  }
  return low;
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
