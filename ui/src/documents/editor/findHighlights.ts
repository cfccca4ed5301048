// Marking of find hits in the page. Only the document's own content is
// searched: the element that carries FIND_ROOT_ATTRIBUTE (the content views
// put it on the element that holds the shown document), never the sidebar or
// the panels around it.
export const FIND_ROOT_ATTRIBUTE = "data-find-root";

export const HIGHLIGHT_ATTRIBUTE = "data-find-highlight";
const HIGHLIGHT_STYLE = "background:#fbbf24;color:#1c1917;border-radius:2px;padding:0 1px;";
export const HIT_BACKGROUND = "#fbbf24";
export const CURRENT_BACKGROUND = "#F97316";

// A view that draws only the rows on screen cannot be searched in the page:
// it answers find itself. The bar sends FIND_EVENT to the search root with the
// query and the current hit; such a view sets `count` to the hits in its whole
// text, marks the hits it draws and brings the current one into view.
export const FIND_EVENT = "quirel-find";
export interface FindRequest {
  query: string;
  current: number;
  count?: number;
}

// The view's count of hits, or undefined when the root leaves find to the page.
export function findInView(root: Element, query: string, current: number): number | undefined {
  const request: FindRequest = { query, current };
  root.dispatchEvent(new CustomEvent<FindRequest>(FIND_EVENT, { detail: request }));
  return request.count;
}

export function findRoot(doc: Document = document): Element | null {
  return doc.querySelector(`[${FIND_ROOT_ATTRIBUTE}]`);
}

// Puts every marked hit of the page back as plain text.
export function clearHighlights(doc: Document = document): void {
  for (const mark of Array.from(doc.querySelectorAll(`mark[${HIGHLIGHT_ATTRIBUTE}]`))) {
    const parent = mark.parentNode;
    if (!parent) continue;
    parent.replaceChild(doc.createTextNode(mark.textContent ?? ""), mark);
    parent.normalize();
  }
}

export function highlight(doc: Document, text: string): HTMLElement {
  const mark = doc.createElement("mark");
  mark.setAttribute(HIGHLIGHT_ATTRIBUTE, "true");
  mark.setAttribute("style", HIGHLIGHT_STYLE);
  mark.textContent = text;
  return mark;
}

// Marks every case-insensitive, non-overlapping occurrence of the query within
// single text nodes under the root; answers the marks in document order.
export function highlightMatches(root: Element, query: string): HTMLElement[] {
  const doc = root.ownerDocument;
  const needle = query.toLowerCase();
  const walker = doc.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const nodes: Text[] = [];
  while (walker.nextNode()) nodes.push(walker.currentNode as Text);

  const marks: HTMLElement[] = [];
  for (const node of nodes) {
    const text = node.data;
    const haystack = text.toLowerCase();
    let at = haystack.indexOf(needle);
    if (at === -1) continue;
    const fragment = doc.createDocumentFragment();
    let from = 0;
    while (at !== -1) {
      fragment.append(text.slice(from, at));
      const mark = highlight(doc, text.slice(at, at + needle.length));
      fragment.append(mark);
      marks.push(mark);
      from = at + needle.length;
      at = haystack.indexOf(needle, from);
    }
    fragment.append(text.slice(from));
    node.replaceWith(fragment);
  }
  return marks;
}

export function showCurrent(marks: HTMLElement[], index: number): void {
  marks.forEach((mark, i) => {
    mark.style.background = i === index ? CURRENT_BACKGROUND : HIT_BACKGROUND;
  });
  marks[index]?.scrollIntoView({ behavior: "smooth", block: "center" });
}
