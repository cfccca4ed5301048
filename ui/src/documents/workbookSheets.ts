// A workbook's sheets as rows of plain values, bounded by cells: the sheets
// share the cell limit in workbook order, and one whose rows × columns
// pass what is left is cut to its first rows. The parser is told how many
// rows to read before it reads them, from the width a first pass of one row
// a sheet finds (the sheet's stated dimension, else its first row), so that
// a small file of a million cells is never held whole.
import * as xlsx from "xlsx";
import { CFB, read, utils, type ParsingOptions, type Range, type WorkBook, type WorkSheet } from "xlsx";
import type { Sheet } from "./fileKinds";
import { WORKBOOK_CELL_LIMIT } from "./views/limits";

type Cell = string | number | boolean;

// Only the cells' values are shown: their formatted texts and formulas are not made.
const PLAIN_VALUES = { type: "array", cellText: false, cellHTML: false, cellFormula: false } as const;

// SheetJS reads a character reference above U+FFFF as a single UTF-16 unit, a
// wrong character, and openpyxl (so pandas) writes every such character as
// one ("&#128512;"). The XML parts of a workbook are given it with those
// references written out as the characters, which it reads as it should.
const WIDE_REFERENCE = /&#(?:[xX]0*([\da-fA-F]{5,6})|0*(\d{5,7}));/g;
const parseZip = (xlsx as unknown as { parse_zip: (zip: unknown, options: ParsingOptions) => WorkBook }).parse_zip;

interface ZipEntry {
  name: string;
  content?: ArrayLike<number>;
  size?: number;
}

function wideReferencesWritten(xml: string): string | null {
  let wide = false;
  const written = xml.replace(WIDE_REFERENCE, (reference, hex: string | undefined, decimal: string | undefined) => {
    const code = hex ? parseInt(hex, 16) : parseInt(decimal!, 10);
    if (code <= 0xffff || code > 0x10ffff) return reference;
    wide = true;
    return String.fromCodePoint(code);
  });
  return wide ? written : null;
}

// Reads the workbook with the given options, its parts unpacked once.
function workbookReader(bytes: Uint8Array): (options: ParsingOptions) => WorkBook {
  if (bytes[0] !== 0x50 || bytes[1] !== 0x4b) return (options) => read(bytes, options);
  const zip = CFB.read(bytes, { type: "buffer" }) as { FileIndex: ZipEntry[] };
  for (const entry of zip.FileIndex) {
    if (!entry.content || !entry.name.toLowerCase().endsWith(".xml")) continue;
    const xml = new TextDecoder().decode(Uint8Array.from(entry.content));
    const written = wideReferencesWritten(xml);
    if (written === null) continue;
    entry.content = new TextEncoder().encode(written);
    entry.size = entry.content.length;
  }
  return (options) => parseZip(zip, { ...options });
}

function plainCell(value: unknown): Cell {
  return typeof value === "number" || typeof value === "boolean" || typeof value === "string" ? value : String(value);
}

const rangeOf = (ref: string | undefined): Range | null => (ref ? utils.decode_range(ref) : null);
// The cells the sheet states it has; the parser keeps them when it reads fewer rows.
const statedRange = (sheet: WorkSheet): Range | null => rangeOf(sheet["!fullref"] ?? sheet["!ref"]);
const widthOf = (range: Range) => range.e.c - range.s.c + 1;
const heightOf = (range: Range) => range.e.r - range.s.r + 1;

interface Fit {
  rows: number;
  columns: number;
}

// The rows and columns of each range that fit in what the ones before left.
function fitted(ranges: (Range | null)[], height: (range: Range) => number, limit: number): Fit[] {
  let room = limit;
  return ranges.map((range) => {
    if (range === null) return { rows: 0, columns: 0 };
    const columns = Math.min(widthOf(range), Math.max(room, 1));
    const rows = Math.min(height(range), Math.floor(room / columns));
    room -= rows * columns;
    return { rows, columns };
  });
}

function rowsOf(sheet: WorkSheet, range?: Range): Cell[][] {
  return utils
    .sheet_to_json<unknown[]>(sheet, { header: 1, defval: "", raw: true, ...(range ? { range } : {}) })
    .map((row) => Array.from(row, (cell) => plainCell(cell ?? "")));
}

export function readSheets(bytes: Uint8Array, limit = WORKBOOK_CELL_LIMIT): Sheet[] {
  const readBook = workbookReader(bytes);
  const outline = readBook({ ...PLAIN_VALUES, sheetRows: 1 });
  const outlines = outline.SheetNames.map((name) => outline.Sheets[name]);
  // A sheet read to its first row states no more rows unless its dimension does.
  const outlineFits = fitted(outlines.map(statedRange), (range) => (range.e.r > 0 ? heightOf(range) : Infinity), limit);
  // One row more than fits, so that a sheet cut short shows as such.
  const sheetRows =
    1 + Math.max(1, ...outlines.map((sheet, i) => (statedRange(sheet)?.s.r ?? 0) + Math.max(outlineFits[i].rows, 1)));
  const book = readBook({ ...PLAIN_VALUES, sheetRows });
  const sheets = book.SheetNames.map((name) => book.Sheets[name]);
  const fits = fitted(sheets.map((sheet) => rangeOf(sheet["!ref"])), heightOf, limit);
  return sheets.map((sheet, i) => {
    const name = String(book.SheetNames[i]);
    const parsed = rangeOf(sheet["!ref"]);
    const stated = statedRange(sheet);
    if (!parsed || !stated) return { name, rows: [] };
    const { rows, columns } = fits[i];
    if (rows === heightOf(stated) && columns === widthOf(stated)) return { name, rows: rowsOf(sheet) };
    const shown = { s: parsed.s, e: { r: parsed.s.r + rows - 1, c: parsed.s.c + columns - 1 } };
    return { name, rows: rows > 0 ? rowsOf(sheet, shown) : [], truncated: true };
  });
}
