// The sheets of a workbook as tables, one tab per sheet. Only the cells in
// view (and a screen beyond each edge) are drawn; spacers stand for the
// rows and columns around them, so a sheet of any size scrolls as one table.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { useI18n } from "../../i18n";
import type { Sheet } from "../fileKinds";
import { WORKBOOK_CELL_LIMIT } from "./limits";

// Sizes of a cell before one is measured (12 px text, padding, border).
const ESTIMATED_ROW_HEIGHT = 23;
const ESTIMATED_COLUMN_WIDTH = 100;
// In a page without layout (tests) every size reads as 0.
const FALLBACK_VIEW_SIZE = 1000;

// 0 → A, 25 → Z, 26 → AA: letters of a bijective base-26 count.
export function columnLetters(index: number): string {
  let letters = "";
  for (let n = index + 1; n > 0; n = Math.floor((n - 1) / 26)) {
    letters = String.fromCharCode(65 + ((n - 1) % 26)) + letters;
  }
  return letters;
}

interface Span {
  first: number;
  last: number;
  size: number;
}

interface CellWindow {
  rows: Span;
  columns: Span;
}

// Three views' worth of `count` items of `size` around `position`; at the
// end, the last ones (the area may not yet have been cut to a shorter sheet).
function spanAt(count: number, position: number, view: number, size: number): Span {
  const span = Math.ceil((3 * view) / size);
  const first = Math.max(0, Math.min(count - span, Math.floor((position - view) / size)));
  return { first, last: Math.min(count, first + span), size };
}

const sameSpan = (a: Span, b: Span) => a.first === b.first && a.last === b.last && a.size === b.size;

// The rows and columns to draw, from the scrolling area's position and the
// size of the drawn cells, checked after every render, scroll and resize.
function useCellWindow(rowCount: number, columnCount: number) {
  const scroller = useRef<HTMLDivElement>(null);
  const [shown, setShown] = useState<CellWindow>({
    rows: { first: 0, last: 0, size: ESTIMATED_ROW_HEIGHT },
    columns: { first: 0, last: 0, size: ESTIMATED_COLUMN_WIDTH },
  });
  const update = useCallback(() => {
    const area = scroller.current;
    if (!area) return;
    setShown((current) => {
      const drawn = area.querySelector<HTMLElement>("tbody tr[data-row]");
      const cells = drawn?.querySelectorAll<HTMLElement>("td[data-column]");
      const rowHeight = drawn && drawn.offsetHeight > 0 ? drawn.offsetHeight : current.rows.size;
      let columnWidth = current.columns.size;
      if (cells && cells.length > 0) {
        const width = cells[cells.length - 1].offsetLeft + cells[cells.length - 1].offsetWidth - cells[0].offsetLeft;
        if (width > 0) columnWidth = width / cells.length;
      }
      const next = {
        rows: spanAt(rowCount, area.scrollTop, area.clientHeight || FALLBACK_VIEW_SIZE, rowHeight),
        columns: spanAt(columnCount, area.scrollLeft, area.clientWidth || FALLBACK_VIEW_SIZE, columnWidth),
      };
      return sameSpan(next.rows, current.rows) && sameSpan(next.columns, current.columns) ? current : next;
    });
  }, [rowCount, columnCount]);
  useLayoutEffect(update);
  useEffect(() => {
    window.addEventListener("resize", update);
    return () => window.removeEventListener("resize", update);
  }, [update]);
  const within = (span: Span, count: number) => ({ ...span, first: Math.min(span.first, count), last: Math.min(span.last, count) });
  return { scroller, rows: within(shown.rows, rowCount), columns: within(shown.columns, columnCount), update };
}

export default function ExcelViewer({ sheets }: { sheets: Sheet[] }) {
  const { t } = useI18n();
  const [chosen, setChosen] = useState(0);
  if (sheets.length === 0) return <div className="viewer-message">{t("viewer.emptyWorkbook")}</div>;
  // Another workbook may have fewer sheets than the index kept from the last one.
  const index = Math.min(chosen, sheets.length - 1);
  return <SheetTabs sheets={sheets} index={index} onChoose={setChosen} />;
}

function SheetTabs({ sheets, index, onChoose }: { sheets: Sheet[]; index: number; onChoose: (index: number) => void }) {
  const { t } = useI18n();
  const { rows, truncated } = sheets[index];
  const width = rows[0]?.length ?? 0;
  const { scroller, rows: shownRows, columns: shownColumns, update } = useCellWindow(rows.length, width);
  const before = shownColumns.first * shownColumns.size;
  const after = (width - shownColumns.last) * shownColumns.size;
  // Cells standing for the columns left and right of those drawn.
  const side = (size: number, Cell: "th" | "td", key: string) =>
    size > 0 && <Cell key={key} aria-hidden="true" style={{ width: size, minWidth: size, maxWidth: size, padding: 0, border: 0 }} />;
  const spacer = (height: number) =>
    height > 0 && (
      <tr aria-hidden="true">
        <td colSpan={shownColumns.last - shownColumns.first + 3} style={{ height, padding: 0, border: 0 }} />
      </tr>
    );
  return (
    <div className="excel-viewer">
      {sheets.length > 1 && (
        <div className="excel-tabs">
          {sheets.map((sheet, i) => (
            <button
              key={`${i}:${sheet.name}`}
              type="button"
              className={`excel-tab${i === index ? " excel-tab-active" : ""}`}
              onClick={() => onChoose(i)}
            >
              {sheet.name}
            </button>
          ))}
        </div>
      )}
      {truncated && (
        <div className="excel-notice" role="status">
          {t("viewer.sheetTruncated", { limit: WORKBOOK_CELL_LIMIT.toLocaleString("en"), rows: rows.length.toLocaleString("en") })}
        </div>
      )}
      <div ref={scroller} className="view-scroll" style={{ padding: 0 }} onScroll={update}>
        <table className="excel-table">
          {rows.length > 0 && (
            <thead>
              <tr>
                <th className="excel-row-num">#</th>
                {side(before, "th", "before")}
                {rows[0].slice(shownColumns.first, shownColumns.last).map((_, i) => (
                  <th key={shownColumns.first + i}>{columnLetters(shownColumns.first + i)}</th>
                ))}
                {side(after, "th", "after")}
              </tr>
            </thead>
          )}
          <tbody>
            {spacer(shownRows.first * shownRows.size)}
            {rows.slice(shownRows.first, shownRows.last).map((row, i) => (
              <tr key={shownRows.first + i} data-row={shownRows.first + i}>
                <td className="excel-row-num">{shownRows.first + i + 1}</td>
                {side(before, "td", "before")}
                {row.slice(shownColumns.first, shownColumns.last).map((cell, j) => (
                  <td key={shownColumns.first + j} data-column={shownColumns.first + j}>
                    {String(cell)}
                  </td>
                ))}
                {side(after, "td", "after")}
              </tr>
            ))}
            {spacer((rows.length - shownRows.last) * shownRows.size)}
          </tbody>
        </table>
      </div>
    </div>
  );
}
