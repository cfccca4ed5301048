import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CURRENT_BACKGROUND, findInView } from "./findHighlights";
import { MarkdownView } from "./MarkdownView";
import { RENDERED_SOURCE_BUDGET, TYPING_PAUSE_MS } from "./sectionWindow";

// jsdom lays nothing out: here the pane shows 1000 px from its top, the head
// takes the first 1000 px and each section the next 1000.
const VIEW_PX = 1000;

function layOut() {
  const original = HTMLElement.prototype.getBoundingClientRect;
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    const pane = this.closest(".md-scroll");
    if (this.classList.contains("md-scroll")) return new DOMRect(0, 0, 800, VIEW_PX);
    if (!pane || !this.classList.contains("md-section")) return original.call(this);
    const index = Array.from(pane.querySelectorAll(".md-section")).indexOf(this);
    return new DOMRect(0, (index + 1) * VIEW_PX - pane.scrollTop, 800, VIEW_PX);
  });
}

describe("the sections of a long preview", () => {
  // Numbered paragraphs, well past what the page holds at once.
  const text = Array.from({ length: 8000 }, (_, i) => `Paragraph p${i}. ${i === 4000 ? "*words* " : ""}${"words ".repeat(12)}\n\n`).join("");
  const props = { themeId: "github", editing: false, viewMode: "preview" as const, onEdit: () => {}, currentFilePath: "/long.md" };

  beforeEach(() => {
    vi.useFakeTimers();
    layOut();
    Element.prototype.scrollIntoView = vi.fn();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  const open = () => {
    const view = render(<MarkdownView {...props} text={text} />);
    act(() => vi.runAllTimers());
    const article = view.container.querySelector("article")!;
    const sections = () => Array.from(article.querySelectorAll<HTMLElement>(".md-section"));
    const renderedChars = () => sections().reduce((sum, section) => sum + (section.textContent?.length ?? 0), 0);
    return { article, sections, renderedChars };
  };

  it("renders the sections near the view, and past the budget drops the farthest, keeping its height", () => {
    const { article, sections, renderedChars } = open();
    const rendered = () => sections().filter((section) => section.childElementCount > 0);
    expect(article.textContent).toContain("Paragraph p0.");
    expect(rendered()).toEqual(sections().slice(0, 1));
    const last = sections().at(-1)!;
    expect(last.style.height).not.toBe("");

    // Scrolled through to the end, section by section.
    const pane = article.parentElement!;
    for (let top = 0; top <= sections().length * VIEW_PX; top += VIEW_PX) {
      pane.scrollTop = top;
      act(() => {
        pane.dispatchEvent(new Event("scroll"));
        vi.runAllTimers();
      });
    }
    expect(last.textContent).toContain("Paragraph p7999.");
    expect(renderedChars()).toBeLessThanOrEqual(RENDERED_SOURCE_BUDGET);
    expect(sections()[0].childElementCount).toBe(0);
    expect(sections()[0].style.height).not.toBe("");
  });

  it("renders no section while the user types, and the one in view after a pause", () => {
    const { article, sections } = open();
    const pane = article.parentElement!;
    pane.scrollTop = 3 * VIEW_PX;
    const field = document.body.appendChild(document.createElement("input"));
    // A key that scrolls holds nothing back.
    act(() => {
      pane.dispatchEvent(new KeyboardEvent("keydown", { key: "PageDown", bubbles: true }));
      pane.dispatchEvent(new Event("scroll"));
      vi.advanceTimersByTime(50);
    });
    expect(sections()[2].textContent).toContain("Paragraph p");
    pane.scrollTop = 5 * VIEW_PX;
    act(() => {
      field.dispatchEvent(new KeyboardEvent("keydown", { key: "a", bubbles: true }));
      pane.dispatchEvent(new Event("scroll"));
      vi.advanceTimersByTime(TYPING_PAUSE_MS - 50);
    });
    expect(sections()[4].childElementCount).toBe(0);
    act(() => vi.advanceTimersByTime(100));
    expect(sections()[4].textContent).toContain("Paragraph p");
    field.remove();
  });

  it("finds the hits of every section and brings in the one it steps to", () => {
    const { article, sections } = open();
    // p79, p790 to p799 and p7900 to p7999, most of them in sections not in the page.
    expect(findInView(article, "P79", 0)).toBe(111);
    expect(findInView(article, "paragraph p7999.", 0)).toBe(1);
    const last = sections().at(-1)!;
    const mark = last.querySelector<HTMLElement>("mark[data-find-highlight]");
    expect(mark?.textContent).toBe("Paragraph p7999.");
    const current = document.createElement("mark");
    current.style.background = CURRENT_BACKGROUND;
    expect(mark?.style.background).toBe(current.style.background);
    expect(mark?.scrollIntoView).toHaveBeenCalledWith({ behavior: "smooth", block: "center" });

    // Counted in a source whose rendering parts it, a hit is counted again once brought in.
    expect(findInView(article, "p4000. *w", 0)).toBe(0);
  });
});
