import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { RETENTION_COUNT_LIMITS, RETENTION_DAYS_LIMITS, retentionFieldValue } from "../retention";
import { sheetsOf } from "../workbook";
import { CodeView } from "./CodeView";
import ExcelViewer, { columnLetters } from "./ExcelViewer";
import { highlightedLines, splitHighlightedLines } from "./highlightedLines";
import { hasVisibleText } from "./HtmlView";
import { IMAGE_ZOOM, PDF_SCALE, stepWithin } from "./limits";
import { RenderErrorBoundary } from "./RenderErrorBoundary";

afterEach(cleanup);

describe("the HTML preview rule", () => {
  it.each([
    ["<script>const a = 'a long text inside the script';</script><div></div>", false],
    ["<style>p { color: red; margin: 0 auto; }</style><p>short</p>", false],
    ["<p>A paragraph with enough visible text.</p>", true],
    ["<SCRIPT>\nlong long long long long\n</SCRIPT>   <b>x</b>   ", false],
  ])("%s previews: %s", (html, expected) => {
    expect(hasVisibleText(html)).toBe(expected);
  });
});

describe("limits", () => {
  it("stops zoom and scale at their bounds", () => {
    let zoom = 1;
    for (let i = 0; i < 8; i++) zoom = stepWithin(zoom, -0.25, IMAGE_ZOOM);
    expect(zoom).toBe(0.1);
    expect(stepWithin(4.95, 0.1, IMAGE_ZOOM)).toBe(5);
    let scale = 1.5;
    for (let i = 0; i < 10; i++) scale = stepWithin(scale, 0.25, PDF_SCALE);
    expect(scale).toBe(4);
  });

  it.each([
    ["0", RETENTION_DAYS_LIMITS, 30],
    ["", RETENTION_COUNT_LIMITS, 100],
    ["2.9", RETENTION_DAYS_LIMITS, 2],
    ["7", RETENTION_DAYS_LIMITS, 7],
    ["-5", RETENTION_DAYS_LIMITS, 1],
    ["99999999", RETENTION_DAYS_LIMITS, 36_500],
    ["99999999", RETENTION_COUNT_LIMITS, 100_000],
  ])("the retention field %j gives %d", (text, limits, expected) => {
    expect(retentionFieldValue(text, limits)).toBe(expected);
  });
});

// The highlighting worker, run in the page: it answers on the next turn.
class PageWorker {
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: (() => void) | null = null;
  postMessage({ text, language }: { text: string; language: string }) {
    setTimeout(() => this.onmessage?.({ data: highlightedLines(text, language) }));
  }
  terminate() {}
}

describe("code", () => {
  it("highlights a known language and escapes what it cannot read", () => {
    expect(highlightedLines("let x = 1;", "javascript")?.[0]).toContain('<span class="hljs-keyword">let</span>');
    expect(highlightedLines("<img src=x onerror=alert(1)>", "plaintext")).toEqual(["&lt;img src=x onerror=alert(1)&gt;"]);
  });

  it("cuts highlighted HTML into lines that each close and reopen their spans", () => {
    const html = '<span class="a">x\n<span class="b">y\nz</span></span>\nw';
    expect(splitHighlightedLines(html)).toEqual([
      '<span class="a">x</span>',
      '<span class="a"><span class="b">y</span></span>',
      '<span class="a"><span class="b">z</span></span>',
      "w",
    ]);
  });

  it.each([
    ["one line", 1],
    ["one line\n", 2],
    ["a\nb\nc", 3],
  ])("numbers %j with %d lines", (text, lines) => {
    vi.stubGlobal("Worker", PageWorker);
    const { container } = render(<CodeView text={text} language="plaintext" editing={false} onEdit={() => {}} />);
    const numbers = Array.from(container.querySelectorAll(".code-gutter"), (gutter) => gutter.textContent);
    expect(numbers).toEqual(Array.from({ length: lines }, (_, i) => String(i + 1)));
    vi.unstubAllGlobals();
  });

  it("shows the plain text first and the highlighted lines once the worker answers", async () => {
    vi.stubGlobal("Worker", PageWorker);
    const { container } = render(<CodeView text={"const a = 1;\n// done"} language="javascript" editing={false} onEdit={() => {}} />);
    expect(container.querySelector(".code-line")?.innerHTML).toBe("const a = 1;\n");
    await waitFor(() => expect(container.querySelector(".code-line .hljs-keyword")?.textContent).toBe("const"));
    expect(container.querySelectorAll(".code-line")[1].querySelector(".hljs-comment")?.textContent).toBe("// done");
    vi.unstubAllGlobals();
  });
});

describe("workbooks", () => {
  it.each([
    [0, "A"],
    [25, "Z"],
    [26, "AA"],
    [27, "AB"],
    [701, "ZZ"],
    [702, "AAA"],
  ])("column %d is %s", (index, letters) => {
    expect(columnLetters(index)).toBe(letters);
  });

  it("shows the last sheet when a workbook with fewer sheets replaces the shown one", () => {
    const two = [
      { name: "One", rows: [["a", 1]] },
      { name: "Two", rows: [["b", 2, "c"]] },
    ];
    const { container, rerender } = render(<ExcelViewer sheets={two} />);
    fireEvent.click(screen.getByText("Two"));
    expect([...container.querySelectorAll("thead th")].map((th) => th.textContent)).toEqual(["#", "A", "B", "C"]);
    rerender(<ExcelViewer sheets={[{ name: "Only", rows: [["z"]] }]} />);
    expect(container.querySelector(".excel-tabs")).toBeNull();
    expect(container.querySelector("tbody")?.textContent).toBe("1z");
  });

  it("draws only the rows near the view of a long sheet, and says when a sheet was cut", () => {
    const rows = Array.from({ length: 100_000 }, (_, r) => [`row ${r + 1}`]);
    const { container, rerender } = render(<ExcelViewer sheets={[{ name: "Long", rows, truncated: true }]} />);
    const drawn = () => [...container.querySelectorAll("tbody tr[data-row]")].map((tr) => tr.lastElementChild?.textContent);
    expect(drawn().length).toBeLessThan(500);
    expect(drawn()[0]).toBe("row 1");
    expect(screen.getByRole("status").textContent).toBe("viewer.sheetTruncated");
    const area = container.querySelector(".view-scroll")!;
    area.scrollTop = 99_999 * 23;
    fireEvent.scroll(area);
    expect(drawn().at(-1)).toBe("row 100000");
    expect(drawn().length).toBeLessThan(500);
    rerender(<ExcelViewer sheets={[{ name: "Short", rows: [["only"]] }]} />);
    expect(drawn()).toEqual(["only"]);
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("draws only the columns near the view of a wide sheet", () => {
    const rows = Array.from({ length: 3 }, (_, r) => Array.from({ length: 1000 }, (_, c) => `${r}:${c}`));
    const { container } = render(<ExcelViewer sheets={[{ name: "Wide", rows }]} />);
    const heads = () => [...container.querySelectorAll("thead th:not([aria-hidden])")].map((th) => th.textContent);
    const firstRow = () => [...container.querySelectorAll('tbody tr[data-row="0"] td[data-column]')].map((td) => td.textContent);
    expect(heads().slice(0, 3)).toEqual(["#", "A", "B"]);
    expect(heads().length).toBeLessThan(100);
    expect(firstRow()[0]).toBe("0:0");
    const area = container.querySelector(".view-scroll")!;
    area.scrollLeft = 999 * 100;
    fireEvent.scroll(area);
    expect(heads().at(-1)).toBe("ALL");
    expect(firstRow().at(-1)).toBe("0:999");
    expect(firstRow().length).toBeLessThan(100);
  });

  it("takes only names and rows of plain values from the reader", () => {
    expect(sheetsOf({ sheets: [{ name: "S", rows: [["a", 1, true]] }] })).toEqual([{ name: "S", rows: [["a", 1, true]] }]);
    expect(sheetsOf({ sheets: [{ name: "S", rows: [], truncated: true, extra: 1 }] })).toEqual([{ name: "S", rows: [], truncated: true }]);
    expect(() => sheetsOf({ sheets: [{ name: "S", rows: [[{ toString: () => "x" }]] }] })).toThrow();
    expect(() => sheetsOf({ error: "Unsupported file" })).toThrow("Unsupported file");
  });
});

describe("RenderErrorBoundary", () => {
  function Broken(): never {
    throw new Error("bad bytes");
  }

  it("shows the failure in place of the view until another content arrives", () => {
    const quiet = console.error;
    console.error = () => {};
    try {
      const { container, rerender } = render(
        <RenderErrorBoundary resetKey="a">
          <Broken />
        </RenderErrorBoundary>,
      );
      expect(container.textContent).toBe("Failed to render this filebad bytes");
      rerender(
        <RenderErrorBoundary resetKey="b">
          <p>fine</p>
        </RenderErrorBoundary>,
      );
      expect(container.textContent).toBe("fine");
    } finally {
      console.error = quiet;
    }
  });
});
