import { useRef, useState } from "react";
import { useI18n } from "../../i18n";
import { useDismissOnOutsidePress } from "./useDismissOnOutsidePress";

export const TABLE_GRID_COLUMNS = 8;
export const TABLE_GRID_ROWS = 6;

export interface TableBuilderProps {
  onInsert: (rows: number, columns: number) => void;
  onClose: () => void;
}

export function TableBuilder({ onInsert, onClose }: TableBuilderProps) {
  const { t } = useI18n();
  const [hovered, setHovered] = useState({ column: 0, row: 0 });
  const ref = useRef<HTMLDivElement>(null);
  useDismissOnOutsidePress(ref, onClose);

  const insert = () => {
    const { column, row } = hovered;
    if (column >= 1 && column <= TABLE_GRID_COLUMNS && row >= 1 && row <= TABLE_GRID_ROWS) onInsert(row, column);
    onClose();
  };

  const cells = [];
  for (let row = 1; row <= TABLE_GRID_ROWS; row++) {
    for (let column = 1; column <= TABLE_GRID_COLUMNS; column++) {
      const active = column <= hovered.column && row <= hovered.row;
      cells.push(
        <div
          key={`${row}-${column}`}
          className={active ? "table-builder-cell active" : "table-builder-cell"}
          data-column={column}
          data-row={row}
          onMouseEnter={() => setHovered({ column, row })}
          onClick={insert}
        />,
      );
    }
  }
  return (
    <div ref={ref} className="table-builder">
      <div className="table-builder-grid">{cells}</div>
      {hovered.column > 0 && (
        <div className="table-builder-label">
          {t("mdToolbar.tableSize", { cols: hovered.column, rows: hovered.row })}
        </div>
      )}
    </div>
  );
}
