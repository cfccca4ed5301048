import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { RETENTION_COUNT_LIMITS, RETENTION_DAYS_LIMITS, retentionFieldValue } from "../retention";
import { sheetsOf } from "../workbook";
import { CodeView, highlightCode } from "./CodeView";
import ExcelViewer, { columnLetters } from "./ExcelViewer";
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

describe("code", () => {
  it("highlights a known language and escapes what it cannot read", () => {
    expect(highlightCode("let x = 1;", "javascript")).toContain('<span class="hljs-keyword">let</span>');
    expect(highlightCode("<img src=x onerror=alert(1)>", "plaintext")).toBe("&lt;img src=x onerror=alert(1)&gt;");
  });

  it.each([
    ["one line", 1],
    ["one line\n", 2],
    ["a\nb\nc", 3],
  ])("numbers %j with %d lines", (text, lines) => {
    const { container } = render(<CodeView text={text} language="plaintext" editing={false} onEdit={() => {}} />);
    expect(container.querySelector(".code-gutter")?.textContent?.trim().split("\n")).toHaveLength(lines);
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

  it("takes only names and rows of plain values from the reader", () => {
    expect(sheetsOf({ sheets: [{ name: "S", rows: [["a", 1, true]] }] })).toEqual([{ name: "S", rows: [["a", 1, true]] }]);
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
