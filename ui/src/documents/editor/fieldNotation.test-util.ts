// Fields written as text for test tables: "‸" is the caret, "«…»" a
// selection. The same notation shows an edit's result.
import type { Edit, FieldState } from "./textOps";

export function field(notation: string): FieldState {
  const caret = notation.indexOf("‸");
  if (caret !== -1) return { value: notation.replace("‸", ""), selectionStart: caret, selectionEnd: caret };
  const start = notation.indexOf("«");
  const end = notation.indexOf("»") - 1;
  if (start === -1 || end < start) throw new Error(`no caret or selection in ${notation}`);
  return { value: notation.replace("«", "").replace("»", ""), selectionStart: start, selectionEnd: end };
}

export function show(edit: Edit | FieldState | null): string | null {
  if (!edit) return null;
  const text = "text" in edit ? edit.text : edit.value;
  const { selectionStart: start, selectionEnd: end } = edit;
  if (start === end) return text.slice(0, start) + "‸" + text.slice(start);
  return text.slice(0, start) + "«" + text.slice(start, end) + "»" + text.slice(end);
}
