// Bounds of the image zoom, the PDF scale and the cells a workbook shows.

export const IMAGE_ZOOM = { min: 0.1, max: 5 };
export const PDF_SCALE = { min: 0.5, max: 4 };

export function stepWithin(value: number, step: number, bounds: { min: number; max: number }): number {
  return Math.min(bounds.max, Math.max(bounds.min, value + step));
}

// The cells of all sheets of a workbook that are read and shown.
export const WORKBOOK_CELL_LIMIT = 200_000;
