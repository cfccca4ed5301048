// The text model behind the windowed editing area: where the lines of a
// large text start, how many wrapped rows each is estimated to take, and the
// changes between two versions of the text. Pure, so it runs without a DOM.

// Where each line starts and how many rows lie above it, for a monospace
// layout `charsPerRow` characters wide.
export class LineMetrics {
  readonly length: number;
  readonly charsPerRow: number;
  private readonly starts: Int32Array;
  private readonly rowsAbove: Float64Array;

  constructor(text: string, charsPerRow: number, lines?: { length: number; starts: Int32Array; rowsAbove: Float64Array }) {
    this.charsPerRow = Math.max(1, charsPerRow);
    const measured = lines ?? { length: text.length, ...lineTable(text, 0, text.length, 0, this.charsPerRow) };
    this.length = measured.length;
    this.starts = measured.starts;
    this.rowsAbove = measured.rowsAbove;
  }

  // The metrics of a text `length` long that is this text with lines
  // first..last replaced by `lines` (from the first one's start up to the
  // last one's line break): only those are read, never the whole text, which
  // while typed is a concatenation that reading would copy whole.
  withLines(length: number, lines: string, first: number, last: number): LineMetrics {
    const count = this.lineCount;
    const start = this.starts[first];
    const delta = length - this.length;
    const middle = lineTable(lines, 0, lines.length, start, this.charsPerRow);
    const middleLines = middle.starts.length - 1;
    const after = count - last - 1;
    const starts = new Int32Array(first + middleLines + after + 1);
    const rowsAbove = new Float64Array(starts.length);
    starts.set(this.starts.subarray(0, first));
    rowsAbove.set(this.rowsAbove.subarray(0, first));
    const rowsBefore = this.rowsAbove[first];
    for (let line = 0; line < middleLines; line++) {
      starts[first + line] = middle.starts[line];
      rowsAbove[first + line] = rowsBefore + middle.rowsAbove[line];
    }
    const rowDelta = rowsBefore + middle.rowsAbove[middleLines] - this.rowsAbove[last + 1];
    for (let line = last + 1; line <= count; line++) {
      starts[line - last - 1 + first + middleLines] = this.starts[line] + delta;
      rowsAbove[line - last - 1 + first + middleLines] = this.rowsAbove[line] + rowDelta;
    }
    return new LineMetrics("", this.charsPerRow, { length, starts, rowsAbove });
  }

  get lineCount(): number {
    return this.starts.length - 1;
  }

  get totalRows(): number {
    return this.rowsAbove[this.lineCount];
  }

  lineStart(line: number): number {
    return this.starts[line];
  }

  // The end of the line, before its line break.
  lineEnd(line: number): number {
    return this.starts[line + 1] - 1;
  }

  rowsBefore(line: number): number {
    return this.rowsAbove[line];
  }

  // The line that holds the offset (a line break belongs to the line it ends).
  lineAt(offset: number): number {
    return lastAtMost(this.starts, offset, this.lineCount);
  }

  // The line on the estimated row.
  lineAtRow(row: number): number {
    return lastAtMost(this.rowsAbove, row, this.lineCount);
  }
}

// Where the lines of text[from, to) start (counted from `origin`, where the
// text lies in a longer one) and the rows above each, with one entry more for
// the end (as if a line followed).
function lineTable(text: string, from: number, to: number, origin: number, width: number) {
  let count = 1;
  for (let at = text.indexOf("\n", from); at !== -1 && at < to; at = text.indexOf("\n", at + 1)) count++;
  const starts = new Int32Array(count + 1);
  const rowsAbove = new Float64Array(count + 1);
  let start = from;
  let rows = 0;
  for (let line = 0; line < count; line++) {
    const end = line === count - 1 ? to : text.indexOf("\n", start);
    starts[line] = origin + start;
    rowsAbove[line] = rows;
    const length = end - start;
    rows += length <= width ? 1 : Math.ceil(length / width);
    start = end + 1;
  }
  starts[count] = origin + to + 1;
  rowsAbove[count] = rows;
  return { starts, rowsAbove };
}

// The last index below `count` whose value is at most `value`.
function lastAtMost(values: ArrayLike<number>, value: number, count: number): number {
  let low = 0;
  let high = count - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (values[middle] <= value) low = middle;
    else high = middle - 1;
  }
  return low;
}

// A change of the text: `removed` at `at` became `inserted`.
export interface Change {
  at: number;
  removed: string;
  inserted: string;
}

const CHUNK = 4096;

function commonPrefix(a: string, b: string): number {
  const limit = Math.min(a.length, b.length);
  let at = 0;
  while (at + CHUNK <= limit && a.slice(at, at + CHUNK) === b.slice(at, at + CHUNK)) at += CHUNK;
  while (at < limit && a.charCodeAt(at) === b.charCodeAt(at)) at++;
  return at;
}

function commonSuffix(a: string, b: string, limit: number): number {
  let length = 0;
  while (length + CHUNK <= limit && a.slice(a.length - length - CHUNK, a.length - length) === b.slice(b.length - length - CHUNK, b.length - length)) {
    length += CHUNK;
  }
  while (length < limit && a.charCodeAt(a.length - 1 - length) === b.charCodeAt(b.length - 1 - length)) length++;
  return length;
}

// The one contiguous change that turns `before` into `after`, or null when
// they are equal; `offset` is added to its position.
export function changeBetween(before: string, after: string, offset = 0): Change | null {
  if (before === after) return null;
  const prefix = commonPrefix(before, after);
  const suffix = commonSuffix(before, after, Math.min(before.length, after.length) - prefix);
  return {
    at: offset + prefix,
    removed: before.slice(prefix, before.length - suffix),
    inserted: after.slice(prefix, after.length - suffix),
  };
}

export function applyChange(text: string, change: Change): string {
  return text.slice(0, change.at) + change.inserted + text.slice(change.at + change.removed.length);
}

export function inverse(change: Change): Change {
  return { at: change.at, removed: change.inserted, inserted: change.removed };
}

export interface TextSelection {
  start: number;
  end: number;
}

interface Step {
  change: Change;
  selectionBefore: TextSelection;
}

// Undo and redo of changes. Typing on in one place and deleting on with
// Backspace extend the last step, so that one undo takes back a run of keys;
// `seal` ends the run (the caret moved, or the text came from elsewhere).
export class EditHistory {
  private readonly done: Step[] = [];
  private readonly undone: Step[] = [];
  private open = false;

  record(change: Change, selectionBefore: TextSelection): void {
    this.undone.length = 0;
    const last = this.done.at(-1);
    if (this.open && last && continues(last.change, change)) last.change = merged(last.change, change);
    else this.done.push({ change, selectionBefore });
    this.open = true;
  }

  seal(): void {
    this.open = false;
  }

  // The change that takes back the last step and the selection to show after it.
  undo(): { change: Change; selection: TextSelection } | null {
    const step = this.done.pop();
    this.open = false;
    if (!step) return null;
    this.undone.push(step);
    return { change: inverse(step.change), selection: step.selectionBefore };
  }

  redo(): { change: Change; selection: TextSelection } | null {
    const step = this.undone.pop();
    this.open = false;
    if (!step) return null;
    this.done.push(step);
    const end = step.change.at + step.change.inserted.length;
    return { change: step.change, selection: { start: end, end } };
  }
}

function isWordKey(text: string): boolean {
  return text.length === 1 && text !== "\n";
}

// Whether `next` continues `last`: a key typed right after it, or a
// Backspace right before it. A line break starts a step of its own.
function continues(last: Change, next: Change): boolean {
  const typedOn =
    !last.removed && !next.removed && isWordKey(next.inserted) && !last.inserted.endsWith("\n") && next.at === last.at + last.inserted.length;
  const deletedOn = !last.inserted && !next.inserted && next.removed.length === 1 && next.at + 1 === last.at;
  return typedOn || deletedOn;
}

function merged(last: Change, next: Change): Change {
  if (!next.removed) return { at: last.at, removed: "", inserted: last.inserted + next.inserted };
  return { at: next.at, removed: next.removed + last.removed, inserted: "" };
}
