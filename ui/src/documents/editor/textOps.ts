// Editing operations shared by the Markdown editor's keys and its formatting
// bar. Each one reads a field's value and selection and answers the complete
// new text with the selection to show afterwards; none touches the field, so
// they run without a DOM. `applyEdit` is the one place that shows a result.
import { flushSync } from "react-dom";

// What the operations read of an editing area (a textarea satisfies it).
export interface FieldState {
  value: string;
  selectionStart: number;
  selectionEnd: number;
}

// Where an edit is shown: a textarea, or the editing area of a large text
// that holds a window of it and answers for the whole text.
export interface EditingField extends FieldState {
  readonly isConnected: boolean;
  focus(): void;
  setSelectionRange(start: number, end: number): void;
}

export interface Edit {
  text: string;
  selectionStart: number;
  selectionEnd: number;
}

export interface Selection {
  start: number;
  end: number;
  text: string;
}

export function selectionOf(field: FieldState): Selection {
  const start = field.selectionStart;
  const end = field.selectionEnd;
  return { start, end, text: field.value.slice(start, end) };
}

function selecting(text: string, start: number, end: number = start): Edit {
  return { text, selectionStart: start, selectionEnd: end };
}

// The value with start..end replaced; the caret goes to start + caretOffset,
// or after the inserted text.
export function replaceRange(
  field: FieldState,
  start: number,
  end: number,
  text: string,
  caretOffset?: number,
): Edit {
  const value = field.value;
  return selecting(value.slice(0, start) + text + value.slice(end), start + (caretOffset ?? text.length));
}

const PLACEHOLDER = "text";

// Emphasis markers around a selection are read as layers, innermost first,
// each the same on both sides: a run of "`", "~~" or a run of "*" (one for
// italic, two for bold, three for both). Toggling one marker changes only its
// own layer, so bold and italic nest as "***" and any layer comes off
// wherever it sits among the others.
const MARKER_CHARS = /[*~`]/;

// The layer tokens of a run of marker characters, read from the selection
// outward; reading stops at anything that is not a marker.
function markerTokens(run: string): string[] {
  const tokens: string[] = [];
  let at = 0;
  while (at < run.length) {
    const char = run[at];
    let length = 1;
    while (run[at + length] === char) length++;
    if (char === "~") {
      if (length < 2) break;
      length = 2;
    }
    tokens.push(run.slice(at, at + length));
    at += length;
  }
  return tokens;
}

function leadingMarkers(text: string): string {
  let at = 0;
  while (at < text.length && MARKER_CHARS.test(text[at])) at++;
  return text.slice(0, at);
}

const reversed = (text: string) => [...text].reverse().join("");

// The layers both sides agree on, innermost first.
function matchedLayers(left: string, right: string): string[] {
  const outwardLeft = markerTokens(reversed(left));
  const outwardRight = markerTokens(right);
  const layers: string[] = [];
  for (let i = 0; i < Math.min(outwardLeft.length, outwardRight.length) && outwardLeft[i] === outwardRight[i]; i++) {
    layers.push(outwardLeft[i]);
  }
  return layers;
}

// A layer and whether the selection holds its markers.
interface Layer {
  marker: string;
  held: boolean;
}

const isAsterisks = (marker: string) => marker[0] === "*";
const isCode = (marker: string) => marker[0] === "`";

// The layers with `marker` toggled: a bold or italic marker changes the
// asterisk layer's count; another marker is taken off where it is, or else
// added innermost, though outside inline code, where markers do not count.
function toggledLayers(layers: Layer[], marker: string): Layer[] {
  if (isAsterisks(marker)) {
    const at = layers.findIndex((layer) => isAsterisks(layer.marker));
    const count = at === -1 ? 0 : layers[at].marker.length;
    const bold = count >= 2 !== (marker === "**");
    const italic = count % 2 === 1 !== (marker === "*");
    const stars = "*".repeat((bold ? 2 : 0) + (italic ? 1 : 0));
    if (at === -1) return addedInnermost(layers, stars);
    return stars ? layers.with(at, { ...layers[at], marker: stars }) : layers.toSpliced(at, 1);
  }
  const at = layers.findIndex((layer) => layer.marker === marker);
  return at === -1 ? addedInnermost(layers, marker) : layers.toSpliced(at, 1);
}

function addedInnermost(layers: Layer[], marker: string): Layer[] {
  const at = !isCode(marker) && layers.length > 0 && isCode(layers[0].marker) ? 1 : 0;
  return layers.toSpliced(at, 0, { marker, held: layers.length > 0 && layers[0].held });
}

const markers = (layers: Layer[]) => layers.map((layer) => layer.marker);
const opening = (layers: Layer[]) => markers(layers).toReversed().join("");
const closing = (layers: Layer[]) => markers(layers).join("");

export function toggleWrap(field: FieldState, marker: string): Edit {
  const { start, end, text: selected } = selectionOf(field);
  const value = field.value;
  const m = marker.length;
  const before = value.slice(0, start);
  const after = value.slice(end);

  // A selection of markers alone has no inner text to tell its layers by.
  if (selected && leadingMarkers(selected) === selected) {
    if (selected.length >= 2 * m && selected.startsWith(marker) && selected.endsWith(marker)) {
      const inner = selected.slice(m, selected.length - m);
      return selecting(before + inner + after, start, start + inner.length);
    }
    return wrapped(before, selected, after, marker);
  }

  const inside = matchedLayers(leadingMarkers(selected), reversed(leadingMarkers(reversed(selected))));
  const insideLength = inside.join("").length;
  const inner = selected.slice(insideLength, selected.length - insideLength);
  const outside = matchedLayers(reversed(leadingMarkers(reversed(before))), leadingMarkers(after));
  const outsideLength = outside.join("").length;
  if (!inner && outside.length === 0) return wrapped(before, PLACEHOLDER, after, marker);

  const layers = [
    ...inside.map((marker) => ({ marker, held: true })),
    ...outside.map((marker) => ({ marker, held: false })),
  ];
  const toggled = toggledLayers(layers, marker);
  const held = toggled.filter((layer) => layer.held);
  const outer = toggled.filter((layer) => !layer.held);
  const head = before.slice(0, before.length - outsideLength) + opening(outer);
  const body = opening(held) + inner + closing(held);
  return selecting(head + body + closing(outer) + after.slice(outsideLength), head.length, head.length + body.length);
}

function wrapped(before: string, inner: string, after: string, marker: string): Edit {
  const start = before.length + marker.length;
  return selecting(before + marker + inner + marker + after, start, start + inner.length);
}

const HEADING_MARKER = /^#{1,6}[ \t]*/;

// Adds or removes a prefix on the first line of the selection's lines.
export function toggleLinePrefix(field: FieldState, prefix: string): Edit {
  const value = field.value;
  const { start, end } = selectionOf(field);
  const lineStart = start === 0 ? 0 : value.lastIndexOf("\n", start - 1) + 1;
  const nextBreak = value.indexOf("\n", end);
  const lineEnd = nextBreak === -1 ? value.length : nextBreak;
  const span = value.slice(lineStart, lineEnd);
  const before = value.slice(0, lineStart);
  const after = value.slice(lineEnd);

  if (span.startsWith(prefix)) {
    const rest = span.slice(prefix.length);
    return selecting(before + rest + after, lineStart, lineStart + rest.length);
  }
  const bare = prefix.startsWith("#") ? span.replace(HEADING_MARKER, "") : span;
  return selecting(before + prefix + bare + after, lineStart + prefix.length, lineStart + prefix.length + bare.length);
}

const FENCE = "```";

// The newlines a block inserted at `at` needs before it to start a line of
// its own after a blank line, counting those `block` begins with: after a
// table, list or paragraph it would otherwise be taken into them.
function blockLead(value: string, at: number, block: string): string {
  const lineStart = value.lastIndexOf("\n", at - 1) + 1;
  const previousLineStart = lineStart === 0 ? 0 : value.lastIndexOf("\n", lineStart - 2) + 1;
  const needed = at > lineStart ? 2 : lineStart > 0 && value.slice(previousLineStart, lineStart - 1).trim() ? 1 : 0;
  const given = block.length - block.replace(/^\n+/, "").length;
  return "\n".repeat(Math.max(0, needed - given));
}

// A block in place of the selection, on lines of its own; the caret goes
// `caretOffset` into the block, or after it.
function insertBlock(field: FieldState, block: string, caretOffset = block.length): Edit {
  const { start, end } = selectionOf(field);
  const lead = blockLead(field.value, start, block);
  const rest = field.value.slice(end);
  const trail = rest && !rest.startsWith("\n") && !block.endsWith("\n") ? "\n" : "";
  return replaceRange(field, start, end, lead + block + trail, lead.length + caretOffset);
}

export function insertCodeBlock(field: FieldState): Edit {
  const { text } = selectionOf(field);
  return insertBlock(field, `${FENCE}\n${text}\n${FENCE}`, FENCE.length + 1);
}

export function insertHorizontalRule(field: FieldState): Edit {
  const { start, end } = selectionOf(field);
  const midLine = start > 0 && field.value[start - 1] !== "\n";
  return replaceRange(field, start, end, (midLine ? "\n" : "") + "\n---\n\n");
}

export function insertTable(field: FieldState, rows: number, columns: number): Edit {
  return insertBlock(field, tableMarkdown(rows, columns));
}

const isLineEnd = (value: string, at: number) => at === value.length || value[at] === "\n";

// An image at the end of a line becomes a paragraph of its own; within a
// line it goes in where the selection is.
export function insertImage(field: FieldState, address: string): Edit {
  const markdown = `![](${address})`;
  return isLineEnd(field.value, field.selectionEnd) ? insertBlock(field, markdown) : insertAtSelection(field, markdown);
}

const TABLE_OR_LIST_LINE = /^\s*(\||[-*+]\s|\d+[.)]\s)/;

// A heading of `level`: the caret's line becomes one, unless that line is a
// table row or a list item, after which the heading starts a block of its own.
export function toggleHeading(field: FieldState, level: number): Edit {
  const prefix = "#".repeat(level) + " ";
  const { start, end } = selectionOf(field);
  const value = field.value;
  const line = value.slice(value.lastIndexOf("\n", start - 1) + 1, start);
  if (start === end && isLineEnd(value, end) && TABLE_OR_LIST_LINE.test(line)) return insertBlock(field, prefix);
  return toggleLinePrefix(field, prefix);
}

export function insertAtSelection(field: FieldState, text: string): Edit {
  const { start, end } = selectionOf(field);
  return replaceRange(field, start, end, text);
}

export function insertLink(field: FieldState, text: string, url: string): Edit {
  return insertAtSelection(field, `[${text}](${url})`);
}

function tableLine(cells: string[]): string {
  return "| " + cells.join(" | ") + " |";
}

// A table skeleton; `rows` counts the header row.
export function tableMarkdown(rows: number, columns: number): string {
  const numbers = Array.from({ length: columns }, (_, i) => i + 1);
  const header = tableLine(numbers.map((n) => `Header ${n}`));
  const separator = tableLine(numbers.map(() => "---"));
  const body = tableLine(numbers.map(() => "   "));
  return "\n" + header + "\n" + separator + Array.from({ length: rows - 1 }, () => "\n" + body).join("") + "\n";
}

// Shows an edit: the new text goes up through onEdit, and once it is on
// screen (next animation frame) the field takes the focus and the selection.
// The field shows the edit before the next key is read: the main window
// takes the text at once and the caret is placed now, not a frame later, so
// fast typing meets the same text as slow typing (a caret placed a frame
// late would land behind keys typed meanwhile). An edit the main window
// refuses (onEdit answers false) leaves the field as it was.
export function applyEdit(field: EditingField, edit: Edit, onEdit: (text: string) => boolean | void): void {
  if (edit.text !== field.value && flushSync(() => onEdit(edit.text)) === false) return;
  if (!field.isConnected) return;
  field.focus();
  field.setSelectionRange(edit.selectionStart, edit.selectionEnd);
}
