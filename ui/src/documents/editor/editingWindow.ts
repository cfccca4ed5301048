// The editing area of a large text in the page: a text field holding a
// window of whole lines between spacers, kept under the view as it scrolls,
// and the keys, clipboard and undo that work on the whole text.
import type { ClipboardEvent, KeyboardEvent } from "react";
import type { EditingField } from "./textOps";
import { applyChange, type Change, changeBetween, EditHistory, LineMetrics, type TextSelection } from "./textWindow";

// The text kept beyond the view on either side, in screens, and how close
// the view may come to the window's edge before the window follows it.
const MARGIN_SCREENS = 1;
const EDGE_SCREENS = 0.5;
// A selection longer than this is held here rather than shown whole; one
// within this many characters of the view's lines goes into the field with
// them, one farther away is held until a key needs it.
const SHOWN_SELECTION_CHARS = 64_000;
const NEAR_CHARS = 4_000;
// After a pause, a window this long (grown by typing or a paste) is trimmed
// back to the lines near the view.
const TRIM_CHARS = 32_000;
// Typing pauses this long before the field is fitted to a shrunk text.
const SETTLE_MS = 300;

export interface HeldSelection extends TextSelection {
  backward: boolean;
}

export interface Parts {
  pane: HTMLElement;
  wrapper: HTMLElement;
  top: HTMLElement;
  field: HTMLTextAreaElement;
  bottom: HTMLElement;
  mirror: HTMLElement;
}

// The whole text, the window of whole lines of it that the field holds, and
// the spacers that give the pane the whole text's height. Every edit is the
// window's new value spliced into the whole text, sent up at once.
export class EditingWindow {
  private full: string;
  private version = 0;
  private start = 0;
  private end = 0;
  private before = "";
  private after = "";
  private shown = "";
  // A selection the field does not show whole: beyond the window, or too long.
  private held: HeldSelection | null = null;
  private selectionBefore: TextSelection = { start: 0, end: 0 };
  private metricsCache: { version: number; charsPerRow: number; metrics: LineMetrics } | null = null;
  // The window's lines in the cached metrics while only typing in the
  // window changed the text since: only they are read again.
  private typedSince: { version: number; first: number; last: number } | null = null;
  private charWidth = 0;
  private readonly history = new EditHistory();
  private settleTimer = 0;
  // The window stays put while a selection is dragged or a composition is open.
  pointerDown = false;
  composing = false;

  constructor(
    private readonly parts: Parts,
    text: string,
    private readonly onEdit: (text: string) => void,
  ) {
    this.full = text;
  }

  get text(): string {
    return this.full;
  }

  // ----- geometry -----

  private get lineHeight(): number {
    return parseFloat(getComputedStyle(this.parts.field).lineHeight) || 26;
  }

  private charsPerRow(): number {
    const { field, mirror } = this.parts;
    if (!this.charWidth) {
      mirror.style.width = "auto";
      mirror.style.whiteSpace = "pre";
      mirror.textContent = "0".repeat(100);
      this.charWidth = mirror.getBoundingClientRect().width / 100 || 9;
      mirror.style.whiteSpace = "";
    }
    return Math.max(1, Math.floor(field.clientWidth / this.charWidth));
  }

  private metrics(): LineMetrics {
    const charsPerRow = this.charsPerRow();
    const cache = this.metricsCache;
    if (cache && cache.version === this.version && cache.charsPerRow === charsPerRow) return cache.metrics;
    const typed = this.typedSince;
    const metrics =
      cache && typed && typed.version === cache.version && cache.charsPerRow === charsPerRow
        ? cache.metrics.withLines(this.full.length, this.shown, typed.first, typed.last)
        : new LineMetrics(this.full, charsPerRow);
    this.typedSince = null;
    this.metricsCache = { version: this.version, charsPerRow, metrics };
    return metrics;
  }

  // The height of `text` laid out as the field lays it out.
  private measured(text: string): number {
    if (!text) return 0;
    const { field, mirror } = this.parts;
    mirror.style.width = `${field.clientWidth}px`;
    mirror.textContent = text;
    const height = mirror.getBoundingClientRect().height;
    mirror.textContent = "";
    return height;
  }

  private get topHeight(): number {
    return this.parts.top.offsetHeight;
  }

  // Where the wrapper's top lies in the pane's scrolled content.
  private wrapperOffset(): number {
    const { pane, wrapper } = this.parts;
    return wrapper.getBoundingClientRect().top - pane.getBoundingClientRect().top + pane.scrollTop;
  }

  private windowLines(metrics: LineMetrics): [number, number] {
    return [metrics.lineAt(this.start), metrics.lineAt(this.end)];
  }

  // The top of a line, from the wrapper's top: measured inside the window,
  // estimated in the spacers.
  private lineTop(metrics: LineMetrics, line: number): number {
    const [first, last] = this.windowLines(metrics);
    const rowHeight = this.lineHeight;
    if (line < first) return metrics.rowsBefore(line) * rowHeight;
    if (line > last) return this.topHeight + this.parts.field.offsetHeight + (metrics.rowsBefore(line) - metrics.rowsBefore(last + 1)) * rowHeight;
    return this.topHeight + this.measured(this.shown.slice(0, metrics.lineStart(line) - this.start));
  }

  // The line at a height from the wrapper's top, estimated.
  private lineAtHeight(metrics: LineMetrics, y: number): number {
    const [first, last] = this.windowLines(metrics);
    const rowHeight = this.lineHeight;
    const top = this.topHeight;
    const fieldHeight = this.parts.field.offsetHeight;
    if (y < top) return metrics.lineAtRow(y / rowHeight);
    const windowRows = metrics.rowsBefore(last + 1) - metrics.rowsBefore(first);
    if (y < top + fieldHeight) return metrics.lineAtRow(metrics.rowsBefore(first) + ((y - top) / fieldHeight) * windowRows);
    return metrics.lineAtRow(metrics.rowsBefore(last + 1) + (y - top - fieldHeight) / rowHeight);
  }

  private viewTop(): number {
    return this.parts.pane.scrollTop - this.wrapperOffset();
  }

  // ----- the window -----

  // Puts lines first..last into the field, the selection into it when it
  // fits, and keeps `anchor` line `offset` pixels below the view's top.
  private place(metrics: LineMetrics, first: number, last: number, selection: HeldSelection, anchor: number, offset: number): void {
    const { pane, field, top, bottom } = this.parts;
    this.start = metrics.lineStart(first);
    this.end = Math.min(this.full.length, metrics.lineEnd(last));
    this.before = this.full.slice(0, this.start);
    this.after = this.full.slice(this.end);
    this.shown = this.full.slice(this.start, this.end);
    const rowHeight = this.lineHeight;
    top.style.height = `${metrics.rowsBefore(first) * rowHeight}px`;
    bottom.style.height = `${(metrics.totalRows - metrics.rowsBefore(last + 1)) * rowHeight}px`;
    field.value = this.shown;
    this.select(selection);
    field.style.height = "auto";
    field.style.height = `${field.scrollHeight}px`;
    pane.scrollTop = this.wrapperOffset() + this.lineTop(metrics, anchor) - offset;
  }

  private select(selection: HeldSelection): void {
    const { field } = this.parts;
    const inside = selection.start >= this.start && selection.end <= this.end;
    this.held = inside ? null : selection;
    field.classList.toggle("md-editor-parked", !inside && selection.start === selection.end);
    const clip = (offset: number) => Math.min(Math.max(offset - this.start, 0), this.shown.length);
    field.setSelectionRange(clip(selection.start), clip(selection.end), selection.backward ? "backward" : "forward");
  }

  // The window for a view whose top shows `anchor`: a screen of text beyond
  // it either way, and the selection too when that stays short.
  private placeAround(anchor: number, offset: number, selection = this.selection()): void {
    const metrics = this.metrics();
    const screenRows = this.parts.pane.clientHeight / this.lineHeight;
    const anchorRow = metrics.rowsBefore(anchor);
    let first = metrics.lineAtRow(Math.max(0, anchorRow - MARGIN_SCREENS * screenRows));
    let last = metrics.lineAtRow(anchorRow + (1 + MARGIN_SCREENS) * screenRows);
    const viewLength = metrics.lineEnd(last) - metrics.lineStart(first);
    const union = Math.max(metrics.lineEnd(last), selection.end) - Math.min(metrics.lineStart(first), selection.start);
    const selected = selection.end - selection.start;
    if (selected <= SHOWN_SELECTION_CHARS && union <= viewLength + selected + NEAR_CHARS) {
      first = Math.min(first, metrics.lineAt(selection.start));
      last = Math.max(last, metrics.lineAt(selection.end));
    }
    this.place(metrics, first, last, selection, anchor, offset);
  }

  // Follows the view once it comes near the window's edge.
  follow(): void {
    if (this.pointerDown || this.composing) return;
    const { pane, field } = this.parts;
    const metrics = this.metrics();
    const [first, last] = this.windowLines(metrics);
    const viewTop = this.viewTop();
    const edge = EDGE_SCREENS * pane.clientHeight;
    const textTop = this.topHeight;
    const textBottom = textTop + field.offsetHeight;
    const nearTop = first > 0 && viewTop < textTop + edge;
    const nearBottom = last < metrics.lineCount - 1 && viewTop + pane.clientHeight > textBottom - edge;
    if (nearTop || nearBottom) this.refit();
  }

  // Shows the whole text at first, the caret kept from another view mode
  // in view.
  open(kept: HeldSelection | null): void {
    if (kept) return this.show(kept);
    this.placeAround(0, 0, { start: 0, end: 0, backward: false });
    this.parts.pane.scrollTop = 0;
  }

  // The window laid out anew around the view, which stays where it is.
  refit(): void {
    const metrics = this.metrics();
    const viewTop = this.viewTop();
    const anchor = this.lineAtHeight(metrics, Math.max(0, viewTop));
    this.placeAround(anchor, this.lineTop(metrics, anchor) - viewTop);
  }

  // Brings a selection into the field and its moving end into view.
  show(selection: HeldSelection): void {
    const metrics = this.metrics();
    const caret = metrics.lineAt(selection.backward ? selection.start : selection.end);
    const viewTop = this.viewTop();
    const height = this.parts.pane.clientHeight;
    const caretTop = this.lineTop(metrics, caret);
    const visible = caretTop >= viewTop && caretTop < viewTop + height - this.lineHeight;
    this.placeAround(caret, visible ? caretTop - viewTop : height / 3, selection);
  }

  selection(): HeldSelection {
    if (this.held) return this.held;
    const { field } = this.parts;
    return {
      start: this.start + field.selectionStart,
      end: this.start + field.selectionEnd,
      backward: field.selectionDirection === "backward",
    };
  }

  // ----- edits -----

  // The field's value changed by typing, pasting or deleting in it.
  input(): void {
    const { field } = this.parts;
    const value = field.value;
    // The field's own selection holds again once it edited itself.
    this.held = null;
    field.classList.remove("md-editor-parked");
    const change = changeBetween(this.shown, value, this.start);
    const cache = this.metricsCache;
    if (change && !this.typedSince && cache?.version === this.version) {
      this.typedSince = { version: this.version, first: cache.metrics.lineAt(this.start), last: cache.metrics.lineAt(this.end) };
    }
    this.shown = value;
    this.end = this.start + value.length;
    if (!change) return;
    this.history.record(change, this.selectionBefore);
    this.full = this.before + value + this.after;
    this.version++;
    this.onEdit(this.full);
    if (field.scrollHeight > field.clientHeight) field.style.height = `${field.scrollHeight}px`;
    window.clearTimeout(this.settleTimer);
    this.settleTimer = window.setTimeout(() => this.settle(), SETTLE_MS);
  }

  // After a pause: the field fitted to its text, and the window trimmed
  // around the view once typing or a paste made it long.
  private settle(): void {
    const { pane, field } = this.parts;
    if (!field.isConnected) return;
    const scrollTop = pane.scrollTop;
    field.style.height = "auto";
    field.style.height = `${field.scrollHeight}px`;
    pane.scrollTop = scrollTop;
    if (this.shown.length <= TRIM_CHARS) this.follow();
    else this.refit();
  }

  // A text that came from elsewhere: a toolbar operation, a reload, a format.
  adopt(text: string): void {
    const change = changeBetween(this.full, text);
    if (!change) return;
    const selection = this.selection();
    this.history.record(change, selection);
    this.history.seal();
    this.replace(change, text, mapSelection(selection, change));
  }

  private replace(change: Change, text: string, selection: HeldSelection): void {
    const metrics = this.metrics();
    const viewTop = this.viewTop();
    const anchor = this.lineAtHeight(metrics, Math.max(0, viewTop));
    const offset = this.lineTop(metrics, anchor) - viewTop;
    const anchorAt = mapOffset(metrics.lineStart(anchor), change);
    this.full = text;
    this.typedSince = null;
    this.version++;
    this.placeAround(this.metrics().lineAt(anchorAt), offset, selection);
  }

  // An edit made here: sent up, and shown with its selection.
  private commit(change: Change, selection: HeldSelection, record: boolean): void {
    if (record) this.history.record(change, this.selection());
    this.history.seal();
    const text = applyChange(this.full, change);
    this.full = text;
    this.typedSince = null;
    this.version++;
    this.onEdit(text);
    this.show(selection);
  }

  undo(redo: boolean): void {
    const step = redo ? this.history.redo() : this.history.undo();
    if (!step) return;
    this.commit(step.change, { ...step.selection, backward: false }, false);
  }

  // Before the field changes: the selection it changes, and the change made
  // here when the field does not hold the selection whole.
  beforeInput(event: InputEvent): void {
    if (event.inputType === "historyUndo" || event.inputType === "historyRedo") {
      event.preventDefault();
      this.undo(event.inputType === "historyRedo");
      return;
    }
    const selection = this.selection();
    this.selectionBefore = selection;
    if (!this.held || event.isComposing) return;
    event.preventDefault();
    const inserted = insertedText(event);
    if (inserted === null || (!inserted && selection.start === selection.end)) return;
    const at = selection.start;
    const end = at + inserted.length;
    this.commit({ at, removed: this.full.slice(at, selection.end), inserted }, { start: end, end, backward: false }, true);
  }

  // The keys the whole text answers rather than the window: undo and redo,
  // select all, the text's start and end; and any key while the selection
  // lies beyond the field brings it into the field first.
  keyDown(event: KeyboardEvent<HTMLTextAreaElement>): boolean {
    const mod = event.ctrlKey || event.metaKey;
    const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
    if (mod && !event.altKey && (key === "z" || key === "y")) {
      event.preventDefault();
      this.undo(key === "y" || event.shiftKey);
      return true;
    }
    if (mod && !event.shiftKey && key === "a") {
      event.preventDefault();
      // The view stays where it is, as with a field holding all of the text.
      this.select({ start: 0, end: this.full.length, backward: false });
      this.history.seal();
      return true;
    }
    if (mod && (key === "Home" || key === "End")) {
      event.preventDefault();
      const target = key === "Home" ? 0 : this.full.length;
      const selection = this.selection();
      const anchor = selection.backward ? selection.end : selection.start;
      const start = event.shiftKey ? Math.min(anchor, target) : target;
      const end = event.shiftKey ? Math.max(anchor, target) : target;
      this.show({ start, end, backward: key === "Home" });
      this.history.seal();
      return true;
    }
    if (NAVIGATION_KEYS.has(key)) this.history.seal();
    const held = this.held;
    const changesField = (key.length === 1 && !mod) || EDIT_KEYS.has(key) || NAVIGATION_KEYS.has(key) || (mod && (key === "v" || key === "x"));
    if (!held || event.nativeEvent.isComposing || !changesField) return false;
    if (held.end - held.start <= SHOWN_SELECTION_CHARS) {
      this.show(held);
      return false;
    }
    if (!NAVIGATION_KEYS.has(key)) return false;
    event.preventDefault();
    const toStart = key === "ArrowLeft" || key === "ArrowUp" || key === "Home" || key === "PageUp";
    const caret = toStart ? held.start : held.end;
    this.show({ start: caret, end: caret, backward: false });
    return true;
  }

  // Copy and cut of a selection the field does not hold whole.
  clipboard(event: ClipboardEvent<HTMLTextAreaElement>, cut: boolean): void {
    const held = this.held;
    if (!held || held.start === held.end) return;
    event.preventDefault();
    event.clipboardData.setData("text/plain", this.full.slice(held.start, held.end));
    if (cut) this.commit({ at: held.start, removed: this.full.slice(held.start, held.end), inserted: "" }, { start: held.start, end: held.start, backward: false }, true);
  }

  pointerPressed(): void {
    this.pointerDown = true;
    this.held = null;
    this.parts.field.classList.remove("md-editor-parked");
    this.history.seal();
  }

  dispose(): void {
    window.clearTimeout(this.settleTimer);
  }

  // What the toolbar and the editor's keys work on: the whole text and the
  // selection in it.
  field(): EditingField {
    const view = this;
    const { field } = this.parts;
    return {
      get value() {
        return view.full;
      },
      get selectionStart() {
        return view.selection().start;
      },
      get selectionEnd() {
        return view.selection().end;
      },
      get isConnected() {
        return field.isConnected;
      },
      focus: () => field.focus({ preventScroll: true }),
      setSelectionRange: (start: number, end: number) => view.show({ start, end, backward: false }),
    };
  }
}

const NAVIGATION_KEYS = new Set(["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Home", "End", "PageUp", "PageDown"]);
const EDIT_KEYS = new Set(["Enter", "Backspace", "Delete", "Tab"]);

function insertedText(event: InputEvent): string | null {
  if (event.inputType.startsWith("delete")) return "";
  if (event.inputType === "insertLineBreak" || event.inputType === "insertParagraph") return "\n";
  return event.data ?? event.dataTransfer?.getData("text/plain") ?? null;
}

function mapOffset(offset: number, change: Change): number {
  if (offset <= change.at) return offset;
  if (offset >= change.at + change.removed.length) return offset + change.inserted.length - change.removed.length;
  return change.at + change.inserted.length;
}

function mapSelection(selection: HeldSelection, change: Change): HeldSelection {
  return { start: mapOffset(selection.start, change), end: mapOffset(selection.end, change), backward: selection.backward };
}
