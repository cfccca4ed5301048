// The later sections of a long Markdown preview, held in the page only while
// they are near the view. Each section is an element of its own in the
// article; one far from the view is a placeholder of its last height with
// nothing in it, rendered when it comes near. Rendered sections stay while
// their sources are within a budget, the farthest from the view going first
// past it. Find in document counts the hits of the placeholders in their
// sources and brings in the section of the hit it steps to.
import { useEffect, useMemo } from "react";
import {
  CURRENT_BACKGROUND,
  FIND_EVENT,
  type FindRequest,
  HIGHLIGHT_ATTRIBUTE,
  HIT_BACKGROUND,
  highlightMatches,
} from "./findHighlights";

const SECTION_CLASS = "md-section";

// The most source (in characters) whose sections stay rendered away from the view.
export const RENDERED_SOURCE_BUDGET = 400_000;
// Until a section has been measured, its height is guessed from its length.
const GUESSED_PX_PER_CHAR = 0.5;
// A page without layout (tests) measures every box as 0.
const FALLBACK_VIEW_HEIGHT = 1000;
// Rendering a section takes longer than a frame, so none starts while the
// user types (in the split view's editor, say): it waits for this long a
// pause after a key pressed in a text field. Keys that scroll the preview
// hold nothing back.
export const TYPING_PAUSE_MS = 300;

interface Section {
  source: string;
  render: () => string;
  // Its height when last measured, or as guessed from its length.
  height: number;
  measured: boolean;
  searchText: string | null;
}

// A find in progress: the hits of each part (the head, then each section) as
// counted when it was asked for, and the one shown as current.
interface Finding {
  query: string;
  counts: number[];
  current: number;
}

class SectionWindow {
  private readonly sections = new WeakMap<Element, Section>();
  private readonly rendered = new Set<HTMLElement>();
  private measuredChars = 0;
  private measuredPx = 0;
  private timer = 0;
  private finding: Finding | null = null;
  private lastTypedAt = -Infinity;

  constructor(private readonly article: HTMLElement) {}

  // A placeholder for a section; it is rendered once near the view or while
  // the budget allows.
  create(source: string, render: () => string): HTMLElement {
    const element = this.article.ownerDocument.createElement("div");
    element.className = SECTION_CLASS;
    const height = Math.ceil(source.length * this.pxPerChar());
    element.style.height = `${height}px`;
    this.sections.set(element, { source, render, height, measured: false, searchText: null });
    this.schedule();
    return element;
  }

  attach() {
    const pane = this.article.parentElement;
    // A section taken out of the article (another document, an edit) is let go at once.
    const removals = new MutationObserver((records) => {
      for (const record of records) for (const node of Array.from(record.removedNodes)) this.rendered.delete(node as HTMLElement);
    });
    removals.observe(this.article, { childList: true });
    pane?.addEventListener("scroll", this.schedule, { passive: true });
    window.addEventListener("resize", this.schedule);
    this.article.addEventListener(FIND_EVENT, this.find);
    const document = this.article.ownerDocument;
    document.addEventListener("keydown", this.keyPressed, { capture: true, passive: true });
    return () => {
      document.removeEventListener("keydown", this.keyPressed, { capture: true });
      removals.disconnect();
      window.clearTimeout(this.timer);
      this.timer = 0;
      pane?.removeEventListener("scroll", this.schedule);
      window.removeEventListener("resize", this.schedule);
      this.article.removeEventListener(FIND_EVENT, this.find);
    };
  }

  private keyPressed = (event: KeyboardEvent) => {
    const target = event.target;
    const typed = target instanceof HTMLTextAreaElement || target instanceof HTMLInputElement || (target instanceof HTMLElement && target.isContentEditable);
    if (typed) this.lastTypedAt = Date.now();
  };

  private schedule = () => this.scheduleIn(0);

  private scheduleIn(delay: number) {
    if (this.timer) return;
    this.timer = window.setTimeout(() => {
      this.timer = 0;
      this.update();
    }, delay);
  }

  private pxPerChar(): number {
    return this.measuredChars > 0 ? this.measuredPx / this.measuredChars : GUESSED_PX_PER_CHAR;
  }

  private elements(): HTMLElement[] {
    return Array.from(this.article.children).filter((child): child is HTMLElement => this.sections.has(child));
  }

  // Renders the sections near the view, one a step; past the budget, drops
  // the rendered ones farthest from it. Sections follow each
  // other down the page, so those near the view are found by halving.
  private update() {
    // Bounded, should the clock step back.
    const typing = Math.min(this.lastTypedAt + TYPING_PAUSE_MS - Date.now(), TYPING_PAUSE_MS);
    if (typing > 0) return this.scheduleIn(typing);
    const pane = this.article.parentElement;
    const elements = this.elements();
    if (!pane || elements.length === 0) return;
    const paneBox = pane.getBoundingClientRect();
    const view = pane.clientHeight || FALLBACK_VIEW_HEIGHT;
    const distance = (element: HTMLElement) => {
      const box = element.getBoundingClientRect();
      return Math.max(0, paneBox.top - box.bottom, box.top - paneBox.bottom);
    };
    // The first section whose `edge` is below `y`.
    const firstBelow = (edge: "top" | "bottom", y: number) => {
      let low = 0;
      let high = elements.length;
      while (low < high) {
        const middle = (low + high) >> 1;
        if (elements[middle].getBoundingClientRect()[edge] > y) high = middle;
        else low = middle + 1;
      }
      return low;
    };
    // A view at the end stays there; else the section at the top of the view
    // stays where it is on screen, put back when sections above it change.
    const atEnd = pane.scrollHeight > pane.clientHeight && pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 1;
    const anchorIndex = Math.min(firstBelow("top", paneBox.top - 1), elements.length - 1);
    const anchorTop = elements[anchorIndex].getBoundingClientRect().top;
    let movedAbove = false;
    for (const element of this.rendered) if (element.parentNode !== this.article) this.rendered.delete(element);
    let renderedChars = 0;
    for (const element of this.rendered) renderedChars += this.sections.get(element)!.source.length;

    const nearFrom = firstBelow("bottom", paneBox.top - view);
    let nearTo = nearFrom;
    while (nearTo < elements.length && elements[nearTo].getBoundingClientRect().top < paneBox.bottom + view) nearTo++;
    // One section a step, nearest first, each laid out in a task of its own.
    let next = -1;
    for (let i = nearFrom; i < nearTo; i++) {
      if (!this.rendered.has(elements[i]) && (next < 0 || distance(elements[i]) < distance(elements[next]))) next = i;
    }
    const more = next >= 0;
    if (more) {
      const section = this.sections.get(elements[next])!;
      this.show(elements[next], section);
      renderedChars += section.source.length;
      movedAbove ||= next < anchorIndex;
    }
    const farthestFirst = [...this.rendered].map((element) => ({ element, away: distance(element) })).sort((a, b) => b.away - a.away);
    for (const { element, away } of farthestFirst) {
      if (renderedChars <= RENDERED_SOURCE_BUDGET || away <= view) break;
      renderedChars -= this.sections.get(element)!.source.length;
      this.drop(element);
      movedAbove ||= elements.indexOf(element) < anchorIndex;
    }
    // Set only when it moved: setting it stops a smooth scroll under way.
    const shift = movedAbove ? elements[anchorIndex].getBoundingClientRect().top - anchorTop : 0;
    if (atEnd && more) pane.scrollTop = pane.scrollHeight;
    else if (shift !== 0) pane.scrollTop += shift;
    if (more) this.schedule();
  }

  private show(element: HTMLElement, section: Section) {
    if (this.rendered.has(element)) return;
    element.innerHTML = section.render();
    element.style.height = "";
    // Off screen it is not laid out, and keeps the height it had.
    element.style.containIntrinsicSize = `auto ${section.height}px`;
    this.rendered.add(element);
    if (this.finding) this.markCurrent(highlightMatches(element, this.finding.query), this.elements().indexOf(element) + 1);
    const height = element.getBoundingClientRect().height;
    if (height > 0 && !section.measured) {
      section.measured = true;
      this.measuredChars += section.source.length;
      this.measuredPx += height;
    }
    if (height > 0) section.height = height;
  }

  private drop(element: HTMLElement) {
    element.style.height = `${this.sections.get(element)!.height}px`;
    element.replaceChildren();
    this.rendered.delete(element);
  }

  // A long document answers find itself: its placeholders are not in the page.
  private find = (event: Event) => {
    const request = (event as CustomEvent<FindRequest>).detail;
    if (!request.query.trim() || this.elements().length === 0) {
      this.finding = null;
      return;
    }
    if (this.finding?.query !== request.query) this.finding = { query: request.query, counts: this.countHits(request.query), current: 0 };
    this.finding.current = request.current;
    this.showCurrent();
    request.count = this.finding.counts.reduce((sum, count) => sum + count, 0);
  };

  // The hits of the head (what the article holds before its sections) and of
  // each section, marked in the page where rendered, else counted in the
  // text its source renders to, as near as it tells.
  private countHits(query: string): number[] {
    const needle = query.toLowerCase();
    const head = Array.from(this.article.children).filter((child) => !this.sections.has(child));
    const counts = [head.reduce((sum, child) => sum + highlightMatches(child, query).length, 0)];
    for (const element of this.elements()) {
      const section = this.sections.get(element)!;
      if (this.rendered.has(element)) {
        counts.push(highlightMatches(element, query).length);
        continue;
      }
      const text = (section.searchText ??= searchableText(section.source));
      let count = 0;
      for (let at = text.indexOf(needle); at !== -1; at = text.indexOf(needle, at + needle.length)) count++;
      counts.push(count);
    }
    return counts;
  }

  // The part (0 the head, then each section) that holds the current hit, and
  // the index of its first hit.
  private currentPart(finding: Finding): { part: number; first: number } {
    let part = 0;
    let first = 0;
    while (part < finding.counts.length - 1 && finding.current >= first + finding.counts[part]) first += finding.counts[part++];
    return { part, first };
  }

  // Colours the current hit when it is among the marks of `part`; answers it.
  private markCurrent(marks: HTMLElement[], part: number): HTMLElement | undefined {
    const finding = this.finding;
    if (!finding) return undefined;
    const current = this.currentPart(finding);
    if (current.part !== part) return undefined;
    // A section's source may hold more hits than its rendered text.
    const mark = marks[Math.min(finding.current - current.first, marks.length - 1)];
    if (mark) mark.style.background = CURRENT_BACKGROUND;
    return mark;
  }

  // Brings in the section of the current hit and scrolls that hit into the
  // middle of the view. A section brought in is counted again in the page;
  // when that moves the current hit on to another section, it follows.
  private showCurrent() {
    const finding = this.finding!;
    const marks = Array.from(this.article.querySelectorAll<HTMLElement>(`mark[${HIGHLIGHT_ATTRIBUTE}]`));
    for (const mark of marks) mark.style.background = HIT_BACKGROUND;
    const elements = this.elements();
    let { part } = this.currentPart(finding);
    let inPart: HTMLElement[] = [];
    for (let broughtIn = 0; part > 0 && broughtIn <= RENDERED_SOURCE_BUDGET; ) {
      // Gone with a document shown since the hits were counted.
      const element = elements.at(part - 1);
      if (!element) return;
      const section = this.sections.get(element)!;
      const placeholder = !this.rendered.has(element);
      this.show(element, section);
      inPart = Array.from(element.querySelectorAll<HTMLElement>(`mark[${HIGHLIGHT_ATTRIBUTE}]`));
      if (!placeholder || finding.counts[part] === inPart.length) break;
      broughtIn += section.source.length;
      finding.counts[part] = inPart.length;
      finding.current = Math.min(finding.current, finding.counts.reduce((sum, count) => sum + count, 0) - 1);
      part = this.currentPart(finding).part;
    }
    if (part === 0) inPart = marks.filter((mark) => mark.isConnected && !elements.some((element) => element.contains(mark)));
    const mark = this.markCurrent(inPart, part);
    if (!mark) return;
    // A hit far off is jumped to: the sections a smooth scroll passes would all be rendered.
    const pane = this.article.parentElement;
    const box = mark.getBoundingClientRect();
    const paneBox = pane?.getBoundingClientRect();
    const far = paneBox !== undefined && (box.bottom < paneBox.top - paneBox.height || box.top > paneBox.bottom + paneBox.height);
    mark.scrollIntoView({ behavior: far ? "auto" : "smooth", block: "center" });
    this.schedule();
  }
}

const BLOCK_MARKER = /^[ \t]{0,3}(#{1,6}[ \t]|>[ \t]?|[-*+][ \t]|\d{1,9}[.)][ \t])/;

// The lower-cased text a section's source renders to, near enough to count
// hits in: without block markers, a table's cells apart, each trimmed.
function searchableText(source: string): string {
  return source
    .toLowerCase()
    .split("\n")
    .flatMap((line) => line.replace(BLOCK_MARKER, "").split("|"))
    .map((run) => run.trim())
    .join("\n");
}

// The sections of `article` kept to those near the view; `create` makes the
// element of a section that renders its source with `render`.
export function useSectionWindow(article: HTMLElement | null) {
  const sectionWindow = useMemo(() => (article ? new SectionWindow(article) : null), [article]);
  useEffect(() => sectionWindow?.attach(), [sectionWindow]);
  return sectionWindow;
}
