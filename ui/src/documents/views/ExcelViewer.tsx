// The sheets of a workbook as tables, one tab per sheet. Only the rows in
// view (and a screen beyond each edge) are drawn; spacer rows stand for the
// others, so a sheet of any length scrolls as one table.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { useI18n } from "../../i18n";
import type { Sheet } from "../fileKinds";
import { WORKBOOK_CELL_LIMIT } from "./limits";

// A row's height before one is measured (12 px text, 4 px padding, border).
const ESTIMATED_ROW_HEIGHT = 23;
const FALLBACK_VIEW_HEIGHT = 1000;

// 0 → A, 25 → Z, 26 → AA: letters of a bijective base-26 count.
export function columnLetters(index: number): string {
  let letters = "";
  for (let n = index + 1; n > 0; n = Math.floor((n - 1) / 26)) {
    letters = String.fromCharCode(65 + ((n - 1) % 26)) + letters;
  }
  return letters;
}

interface RowWindow {
  first: number;
  last: number;
  rowHeight: number;
}

// The rows to draw of `count`, from the scrolling area's position and the
// height of a drawn row, checked after every render, scroll and resize.
function useRowWindow(count: number) {
  const scroller = useRef<HTMLDivElement>(null);
  const [shown, setShown] = useState<RowWindow>({ first: 0, last: 0, rowHeight: ESTIMATED_ROW_HEIGHT });
  const update = useCallback(() => {
    const area = scroller.current;
    if (!area) return;
    setShown((current) => {
      const drawn = area.querySelector<HTMLElement>("tbody tr[data-row]");
      const rowHeight = drawn && drawn.offsetHeight > 0 ? drawn.offsetHeight : current.rowHeight;
      const height = area.clientHeight || FALLBACK_VIEW_HEIGHT;
      // Three screens of rows; at the end, the last ones (the area may not yet
      // have been cut to a shorter sheet).
      const span = Math.ceil((3 * height) / rowHeight);
      const first = Math.max(0, Math.min(count - span, Math.floor((area.scrollTop - height) / rowHeight)));
      const last = Math.min(count, first + span);
      const same = current.first === first && current.last === last && current.rowHeight === rowHeight;
      return same ? current : { first, last, rowHeight };
    });
  }, [count]);
  useLayoutEffect(update);
  useEffect(() => {
    window.addEventListener("resize", update);
    return () => window.removeEventListener("resize", update);
  }, [update]);
  return { scroller, shown: { ...shown, first: Math.min(shown.first, count), last: Math.min(shown.last, count) }, update };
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
  const { scroller, shown, update } = useRowWindow(rows.length);
  const columns = rows[0]?.length ?? 0;
  const spacer = (height: number) =>
    height > 0 && (
      <tr aria-hidden="true">
        <td colSpan={columns + 1} style={{ height, padding: 0, border: 0 }} />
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
                {rows[0].map((_, column) => (
                  <th key={column}>{columnLetters(column)}</th>
                ))}
              </tr>
            </thead>
          )}
          <tbody>
            {spacer(shown.first * shown.rowHeight)}
            {rows.slice(shown.first, shown.last).map((row, i) => (
              <tr key={shown.first + i} data-row={shown.first + i}>
                <td className="excel-row-num">{shown.first + i + 1}</td>
                {row.map((cell, column) => (
                  <td key={column}>{String(cell)}</td>
                ))}
              </tr>
            ))}
            {spacer((rows.length - shown.last) * shown.rowHeight)}
          </tbody>
        </table>
      </div>
    </div>
  );
}
