import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { FindInDocumentBar } from "../editor/FindInDocumentBar";
import { paintRow } from "./paintRow";
import { PlainTextView } from "./PlainTextView";
import { RowHeights } from "./rowHeights";
import { findHits, hitsInRow, MAX_ROW_CHARS, rowOf, textRows } from "./textRows";

afterEach(cleanup);

beforeAll(() => {
  Element.prototype.scrollIntoView = vi.fn();
});

const rowTexts = (text: string) => {
  const rows = textRows(text);
  return Array.from({ length: rows.count }, (_, r) => [text.slice(rows.start[r], rows.end[r]), rows.line[r]]);
};

describe("text rows", () => {
  it.each([
    ["", [["", 0]]],
    ["one", [["one", 0]]],
    ["a\nb\n", [["a", 0], ["b", 1], ["", 2]]],
    ["\n\nx", [["", 0], ["", 1], ["x", 2]]],
  ])("cuts %j into its lines", (text, rows) => {
    expect(rowTexts(text)).toEqual(rows);
  });

  it("cuts a line too long to lay out into rows of one line, never inside a surrogate pair", () => {
    const long = "x".repeat(MAX_ROW_CHARS - 1) + "😀" + "y".repeat(5);
    const rows = textRows(`a\n${long}\nb`);
    expect(rows.count).toBe(4);
    expect(Array.from(rows.line)).toEqual([0, 1, 1, 2]);
    expect(rows.end[1] - rows.start[1]).toBe(MAX_ROW_CHARS - 1);
    expect(rows.lineCount).toBe(3);
    expect(rows.widest).toBe(MAX_ROW_CHARS - 1);
  });

  it("finds hits case-insensitively, without overlap, literally, and places them in their rows", () => {
    const text = "Aa.a\naaa\nx(a)";
    const rows = textRows(text);
    const hits = findHits(text, "AA");
    expect(Array.from(hits.from)).toEqual([0, 5]);
    expect(Array.from(findHits(text, "(a)").from)).toEqual([10]);
    expect(Array.from(findHits(text, ".").from)).toEqual([2]);
    expect(hitsInRow(rows, hits, 0)).toEqual([[0, 2, 0]]);
    expect(hitsInRow(rows, hits, 1)).toEqual([[0, 2, 1]]);
    expect(hitsInRow(rows, hits, 2)).toEqual([]);
    expect([rowOf(rows, 0), rowOf(rows, 4), rowOf(rows, 5), rowOf(rows, 13)]).toEqual([0, 0, 1, 2]);
  });
});

describe("row heights", () => {
  it("sums, changes and finds rows by depth", () => {
    const heights = new RowHeights(Float64Array.from([10, 20, 30, 40, 50]));
    expect([heights.offset(0), heights.offset(3), heights.total()]).toEqual([0, 60, 150]);
    expect([0, 9.9, 10, 59, 60, 149, 500, -5].map((y) => heights.rowAt(y))).toEqual([0, 0, 1, 2, 3, 4, 4, 0]);
    heights.set(1, 5);
    expect([heights.height(1), heights.offset(2), heights.total(), heights.rowAt(15)]).toEqual([5, 15, 135, 2]);
  });
});

describe("painting a row", () => {
  it("marks hits across the highlighted spans, the current one in orange, and sanitises", () => {
    const row = document.createElement("span");
    paintRow(row, "", '<span class="k">let</span> x<img src=x onerror="alert(1)"> = 1', [[2, 5, 0], [8, 9, 1]], 0);
    expect(row.querySelector("img")?.getAttribute("onerror")).toBeNull();
    const current = (m: HTMLElement) => m.style.background === "rgb(249, 115, 22)";
    expect(Array.from(row.querySelectorAll("mark"), (m) => [m.textContent, current(m)])).toEqual([
      ["t", true],
      [" x", true],
      ["1", false],
    ]);
    expect(row.textContent).toBe("let x = 1");
  });
});

describe("find in a long text view", () => {
  it("counts hits in rows that are not drawn and clears the drawn marks", () => {
    const text = Array.from({ length: 20_000 }, (_, i) => (i % 5000 === 0 ? `needle ${i}` : `line ${i}`)).join("\n");
    const { container } = render(
      <>
        <FindInDocumentBar visible onClose={() => {}} />
        <PlainTextView text={text} editing={false} onEdit={() => {}} />
      </>,
    );
    const drawn = container.querySelectorAll(".text-row").length;
    expect(drawn).toBeGreaterThan(0);
    expect(drawn).toBeLessThan(1000);
    const input = screen.getByLabelText("search.inDoc");
    fireEvent.change(input, { target: { value: "NEEDLE" } });
    expect(container.querySelector(".find-bar-counter")?.textContent).toBe("1/4");
    expect(container.querySelector("mark[data-find-highlight]")?.textContent).toBe("needle");
    fireEvent.keyDown(input, { key: "Enter" });
    expect(container.querySelector(".find-bar-counter")?.textContent).toBe("2/4");
    fireEvent.change(input, { target: { value: "" } });
    expect(container.querySelectorAll("mark").length).toBe(0);
    expect(container.querySelector(".text-row")?.textContent).toBe("needle 0\n");
  });
});
