// Editing operations shared by the Markdown editor's keys and its formatting
// bar. Each one reads a field's value and selection and answers the complete
// new text with the selection to show afterwards; none touches the field, so
// they run without a DOM. `applyEdit` is the one place that shows a result.

// What the operations read of an editing area (a textarea satisfies it).
export interface FieldState {
  value: string;
  selectionStart: number;
  selectionEnd: number;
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

export function toggleWrap(field: FieldState, marker: string): Edit {
  const { start, end, text: selected } = selectionOf(field);
  const value = field.value;
  const m = marker.length;

  if (selected.length >= 2 * m && selected.startsWith(marker) && selected.endsWith(marker)) {
    const inner = selected.slice(m, selected.length - m);
    return selecting(value.slice(0, start) + inner + value.slice(end), start, start + inner.length);
  }
  if (start >= m && value.slice(start - m, start) === marker && value.slice(end, end + m) === marker) {
    return selecting(value.slice(0, start - m) + selected + value.slice(end + m), start - m, end - m);
  }
  const inner = selected || PLACEHOLDER;
  return selecting(
    value.slice(0, start) + marker + inner + marker + value.slice(end),
    start + m,
    start + m + inner.length,
  );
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

export function insertCodeBlock(field: FieldState): Edit {
  const { start, end, text } = selectionOf(field);
  return replaceRange(field, start, end, `${FENCE}\n${text}\n${FENCE}`, FENCE.length + 1);
}

export function insertHorizontalRule(field: FieldState): Edit {
  const { start, end } = selectionOf(field);
  const midLine = start > 0 && field.value[start - 1] !== "\n";
  return replaceRange(field, start, end, (midLine ? "\n" : "") + "\n---\n\n");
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
export function applyEdit(field: HTMLTextAreaElement, edit: Edit, onEdit: (text: string) => void): void {
  if (edit.text !== field.value) onEdit(edit.text);
  requestAnimationFrame(() => {
    if (!field.isConnected) return;
    field.focus();
    field.setSelectionRange(edit.selectionStart, edit.selectionEnd);
  });
}
