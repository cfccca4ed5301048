import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { clearHighlights, findRoot, highlightMatches, showCurrent } from "./findHighlights";

beforeAll(() => {
  Element.prototype.scrollIntoView = vi.fn();
});

function fixture(article: string): Element {
  document.body.innerHTML = `
    <aside class="flex-1 overflow-y-auto">sidebar word</aside>
    <article class="md-body" data-find-root>${article}</article>
    <div class="flex-1 overflow-y-auto">panel word</div>`;
  return findRoot()!;
}

const marked = (root: Element) => Array.from(root.querySelectorAll("mark[data-find-highlight]"), (m) => m.textContent);

afterEach(() => {
  document.body.innerHTML = "";
});

describe("find highlights", () => {
  it("marks case-insensitive hits in the document only, in their own letter case", () => {
    const root = fixture("<p>word WORD</p><p>a Word</p>");
    const marks = highlightMatches(root, "Word");
    expect(marks.map((m) => m.textContent)).toEqual(["word", "WORD", "Word"]);
    expect(document.querySelectorAll("mark")).toHaveLength(3);
    expect(document.querySelector("aside")!.innerHTML).toBe("sidebar word");
    expect(marks[0].getAttribute("style")).toBe("background:#fbbf24;color:#1c1917;border-radius:2px;padding:0 1px;");
  });

  it("finds non-overlapping hits and keeps the text", () => {
    const root = fixture("<p>aaaa</p>");
    expect(highlightMatches(root, "aa")).toHaveLength(2);
    expect(root.textContent).toBe("aaaa");
  });

  it("matches within one text node only", () => {
    const root = fixture("<p>half<b>way</b></p>");
    expect(highlightMatches(root, "halfway")).toEqual([]);
  });

  it("colours the current hit and scrolls it to the middle", () => {
    const root = fixture("<p>x x x</p>");
    const marks = highlightMatches(root, "x");
    showCurrent(marks, 1);
    expect(marks.map((m) => m.style.background)).toEqual(["rgb(251, 191, 36)", "rgb(249, 115, 22)", "rgb(251, 191, 36)"]);
    expect(marks[1].scrollIntoView).toHaveBeenCalledWith({ behavior: "smooth", block: "center" });
  });

  it("clearing gives the page back its unmarked text", () => {
    const root = fixture("<p>one <em>two</em> one</p>");
    const before = root.innerHTML;
    highlightMatches(root, "one");
    highlightMatches(root.querySelector("em")!, "tw");
    expect(marked(root)).toEqual(["one", "tw", "one"]);
    clearHighlights();
    expect(root.innerHTML).toBe(before);
    expect(root.querySelector("p")!.childNodes).toHaveLength(3);
  });

  it("finds no root in a page without a document", () => {
    document.body.innerHTML = `<div class="flex-1 overflow-y-auto">panel</div>`;
    expect(findRoot()).toBeNull();
  });
});
