// The sheets of a workbook as tables, one tab per sheet.
import { useState } from "react";
import { useI18n } from "../../i18n";
import type { Sheet } from "../fileKinds";

// 0 → A, 25 → Z, 26 → AA: letters of a bijective base-26 count.
export function columnLetters(index: number): string {
  let letters = "";
  for (let n = index + 1; n > 0; n = Math.floor((n - 1) / 26)) {
    letters = String.fromCharCode(65 + ((n - 1) % 26)) + letters;
  }
  return letters;
}

export default function ExcelViewer({ sheets }: { sheets: Sheet[] }) {
  const { t } = useI18n();
  const [chosen, setChosen] = useState(0);
  if (sheets.length === 0) return <div className="viewer-message">{t("viewer.emptyWorkbook")}</div>;
  // Another workbook may have fewer sheets than the index kept from the last one.
  const index = Math.min(chosen, sheets.length - 1);
  const { rows } = sheets[index];
  return (
    <div className="excel-viewer">
      {sheets.length > 1 && (
        <div className="excel-tabs">
          {sheets.map((sheet, i) => (
            <button
              key={`${i}:${sheet.name}`}
              type="button"
              className={`excel-tab${i === index ? " excel-tab-active" : ""}`}
              onClick={() => setChosen(i)}
            >
              {sheet.name}
            </button>
          ))}
        </div>
      )}
      <div className="view-scroll" style={{ padding: 0 }}>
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
            {rows.map((row, r) => (
              <tr key={r}>
                <td className="excel-row-num">{r + 1}</td>
                {row.map((cell, column) => (
                  <td key={column}>{String(cell)}</td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </div>
  );
}
