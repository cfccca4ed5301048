import { readFileSync } from "node:fs";
import path from "node:path";
import JSZip from "jszip";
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

// The parts of a workbook as openpyxl writes them, the text of its cells given.
async function workbookOfParts(sheetXml: string, sharedStrings?: string): Promise<Uint8Array> {
  const zip = new JSZip();
  zip.file("[Content_Types].xml", `<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>${sharedStrings ? '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>' : ""}</Types>`);
  zip.file("_rels/.rels", '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>');
  zip.file("xl/workbook.xml", '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Emoji" sheetId="1" r:id="rId1"/></sheets></workbook>');
  zip.file("xl/_rels/workbook.xml.rels", `<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>${sharedStrings ? '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>' : ""}</Relationships>`);
  zip.file("xl/worksheets/sheet1.xml", `<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><dimension ref="A1:B1"/><sheetData>${sheetXml}</sheetData></worksheet>`);
  if (sharedStrings) zip.file("xl/sharedStrings.xml", `<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">${sharedStrings}</sst>`);
  return zip.generateAsync({ type: "uint8array", compression: "DEFLATE" });
}

describe("readSheets", () => {
  it("keeps the characters above U+FFFF of a workbook openpyxl wrote", () => {
    const bytes = new Uint8Array(readFileSync(path.join(import.meta.dirname, "fixtures", "openpyxl-emoji.xlsx")));
    expect(readSheets(bytes)).toEqual([{ name: "Emoji", rows: [["name", "face"], ["smile", "😀 grin"], ["𝒳 math", "plain é"]] }]);
  });

  it.each([
    ["decimal references in inline strings", '<row r="1"><c r="A1" t="inlineStr"><is><t>&#128512; &#119987;</t></is></c><c r="B1" t="inlineStr"><is><t>&#233;&#65535;</t></is></c></row>', undefined],
    ["hexadecimal references in shared strings", '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>', "<si><t>&#x1F600; &#X1d4b3;</t></si><si><t>&#xe9;&#xFFFF;</t></si>"],
    ["escaped surrogate halves", '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>', "<si><t>_xD83D__xDE00_ _xD835__xDCB3_</t></si><si><t>é\uffff</t></si>"],
    ["raw UTF-8", '<row r="1"><c r="A1" t="inlineStr"><is><t>😀 𝒳</t></is></c><c r="B1" t="inlineStr"><is><t>é\uffff</t></is></c></row>', undefined],
  ])("keeps the characters above U+FFFF of %s", async (_name, sheetXml, sharedStrings) => {
    expect(readSheets(await workbookOfParts(sheetXml, sharedStrings))).toEqual([{ name: "Emoji", rows: [["😀 𝒳", "é\uffff"]] }]);
  });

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
