// Fills one drawn row of a text view and marks the find hits in it. Rows are
// filled here rather than by React, so that marking (here, or the page's own
// clearing of marks) never changes nodes that React keeps.
import DOMPurify from "dompurify";
import { CURRENT_BACKGROUND, highlight } from "../editor/findHighlights";

// A hit within the row: [from, to, hit index].
export type RowHit = [number, number, number];

export const CURRENT_HIT_ATTRIBUTE = "data-find-current";

export function paintRow(row: HTMLElement, text: string, html: string | undefined, hits: RowHit[], current: number): void {
  if (html === undefined) row.textContent = text;
  else row.innerHTML = DOMPurify.sanitize(html);
  if (hits.length === 0) return;
  const doc = row.ownerDocument;
  const walker = doc.createTreeWalker(row, NodeFilter.SHOW_TEXT);
  const nodes: Text[] = [];
  while (walker.nextNode()) nodes.push(walker.currentNode as Text);
  let nodeStart = 0;
  let next = 0;
  for (const node of nodes) {
    const nodeEnd = nodeStart + node.data.length;
    const fragment = doc.createDocumentFragment();
    let from = nodeStart;
    // A hit may run on into the next text node: it is marked in both.
    for (let h = next; h < hits.length && hits[h][0] < nodeEnd; h++) {
      const [start, end, index] = hits[h];
      if (end <= nodeStart) continue;
      const markFrom = Math.max(start, nodeStart);
      const markTo = Math.min(end, nodeEnd);
      fragment.append(node.data.slice(from - nodeStart, markFrom - nodeStart));
      const mark = highlight(doc, node.data.slice(markFrom - nodeStart, markTo - nodeStart));
      if (index === current) {
        mark.style.background = CURRENT_BACKGROUND;
        mark.setAttribute(CURRENT_HIT_ATTRIBUTE, "");
      }
      fragment.append(mark);
      from = markTo;
      if (end <= nodeEnd) next = h + 1;
    }
    if (from > nodeStart) {
      fragment.append(node.data.slice(from - nodeStart));
      node.replaceWith(fragment);
    }
    nodeStart = nodeEnd;
  }
}
