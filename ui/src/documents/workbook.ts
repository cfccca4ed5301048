// The page's side of the workbook reader: one worker per workbook, stopped
// when it answers, when the time limit passes or when the user leaves it.
import type { DocumentSource } from "./documentSource";
import { runDocumentWorker } from "./documentWorker";
import type { Sheet } from "./fileKinds";

export type WorkbookAnswer = { sheets: Sheet[] } | { error: string };

const isCell = (value: unknown) => ["string", "number", "boolean"].includes(typeof value);

// The worker's answer, checked to be nothing but names and rows of plain values.
export function sheetsOf(answer: unknown): Sheet[] {
  const sheets = (answer as { sheets?: unknown } | null)?.sheets;
  if (!Array.isArray(sheets)) throw (answer as { error?: unknown } | null)?.error ?? "Cannot read workbook";
  return sheets.map((sheet: { name?: unknown; rows?: unknown; truncated?: unknown }) => {
    if (typeof sheet?.name !== "string" || !Array.isArray(sheet.rows)) throw "Cannot read workbook";
    const rows = sheet.rows.map((row: unknown) => {
      if (!Array.isArray(row) || !row.every(isCell)) throw "Cannot read workbook";
      return [...row];
    });
    return sheet.truncated === true ? { name: sheet.name, rows, truncated: true } : { name: sheet.name, rows };
  });
}

export async function readWorkbook(source: DocumentSource, signal?: AbortSignal, timeLimitMs?: number): Promise<Sheet[]> {
  const start = () => new Worker(new URL("./workbook.worker.ts", import.meta.url), { type: "module" });
  return sheetsOf(await runDocumentWorker(start, source, signal, timeLimitMs));
}
