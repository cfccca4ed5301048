import { utils, write } from "xlsx";
import { describe, expect, it } from "vitest";
import { readSheets } from "./workbookSheets";

const LIMIT = 2000;

// A sheet of `rows` × `columns` numbers, each telling its place.
const grid = (rows: number, columns: number) =>
  Array.from({ length: rows }, (_, r) => Array.from({ length: columns }, (_, c) => r * columns + c));

function workbook(sheets: Record<string, unknown[][]>): Uint8Array {
  const book = utils.book_new();
  for (const [name, rows] of Object.entries(sheets)) utils.book_append_sheet(book, utils.aoa_to_sheet(rows), name);
  return new Uint8Array(write(book, { type: "array", bookType: "xlsx" }));
}

const shape = (sheets: ReturnType<typeof readSheets>) =>
  sheets.map(({ name, rows, truncated }) => ({ name, rows: rows.length, columns: rows[0]?.length ?? 0, truncated }));

describe("readSheets", () => {
  it("reads a workbook within the limit whole, empty cells as empty texts", () => {
    const sheets = readSheets(workbook({ First: [["apples", 42], ["", true]], Empty: [] }));
    expect(sheets).toEqual([
      { name: "First", rows: [["apples", 42], ["", true]] },
      { name: "Empty", rows: [] },
    ]);
  });

  it.each([
    ["one sheet past the limit", { Big: grid(100, 100) }, [{ name: "Big", rows: 20, columns: 100, truncated: true }]],
    [
      "sheets that share the limit",
      { A: grid(150, 10), B: grid(100, 10), C: grid(2, 2) },
      [
        { name: "A", rows: 150, columns: 10, truncated: undefined },
        { name: "B", rows: 50, columns: 10, truncated: true },
        { name: "C", rows: 0, columns: 0, truncated: true },
      ],
    ],
    ["a sheet exactly at the limit", { Full: grid(200, 10) }, [{ name: "Full", rows: 200, columns: 10, truncated: undefined }]],
  ])("cuts %s to its first rows", (_what, sheets, expected) => {
    const read = readSheets(workbook(sheets), LIMIT);
    expect(shape(read)).toEqual(expected);
    const first = Object.values(sheets)[0];
    expect(read[0].rows[read[0].rows.length - 1]).toEqual(first[read[0].rows.length - 1]);
    expect(read.reduce((cells, sheet) => cells + sheet.rows.length * (sheet.rows[0]?.length ?? 0), 0)).toBeLessThanOrEqual(LIMIT);
  });

  it("cuts a sheet that states no dimension by the width of its first row", () => {
    const text = grid(1500, 2).map((row) => row.join(",")).join("\n");
    const [sheet] = readSheets(new TextEncoder().encode(text), LIMIT);
    expect(sheet.rows).toHaveLength(1000);
    expect(sheet.rows[999]).toEqual([1998, 1999]);
    expect(sheet.truncated).toBe(true);
  });
});
