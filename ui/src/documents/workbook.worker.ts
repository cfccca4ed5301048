// Reads a workbook apart from the page: SheetJS 0.18.5 has published
// prototype-pollution and ReDoS faults, so it runs in a worker that the page
// stops after a time limit, and only plain names and cell values come back.
import { read, utils } from "xlsx";
import type { WorkbookAnswer } from "./workbook";

function plainCell(value: unknown): string | number | boolean {
  return typeof value === "number" || typeof value === "boolean" || typeof value === "string" ? value : String(value);
}

self.onmessage = (event: MessageEvent<Uint8Array>) => {
  let answer: WorkbookAnswer;
  try {
    const book = read(event.data, { type: "array" });
    answer = {
      sheets: book.SheetNames.map((name) => ({
        name: String(name),
        rows: utils
          .sheet_to_json<unknown[]>(book.Sheets[name], { header: 1, defval: "", raw: true })
          .map((row) => Array.from(row, (cell) => plainCell(cell ?? ""))),
      })),
    };
  } catch (error) {
    answer = { error: String(error) };
  }
  self.postMessage(answer);
};
