// The page's side of the workbook reader: one worker per workbook, stopped
// when it answers or when the time limit passes.
import type { Sheet } from "./fileKinds";

export type WorkbookAnswer = { sheets: Sheet[] } | { error: string };

export const WORKBOOK_TIME_LIMIT_MS = 20_000;

const isCell = (value: unknown) => ["string", "number", "boolean"].includes(typeof value);

// The worker's answer, checked to be nothing but names and rows of plain values.
export function sheetsOf(answer: unknown): Sheet[] {
  const sheets = (answer as { sheets?: unknown } | null)?.sheets;
  if (!Array.isArray(sheets)) throw (answer as { error?: unknown } | null)?.error ?? "Cannot read workbook";
  return sheets.map((sheet: { name?: unknown; rows?: unknown }) => {
    if (typeof sheet?.name !== "string" || !Array.isArray(sheet.rows)) throw "Cannot read workbook";
    const rows = sheet.rows.map((row: unknown) => {
      if (!Array.isArray(row) || !row.every(isCell)) throw "Cannot read workbook";
      return [...row];
    });
    return { name: sheet.name, rows };
  });
}

export function readWorkbook(bytes: Uint8Array, timeLimitMs = WORKBOOK_TIME_LIMIT_MS): Promise<Sheet[]> {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL("./workbook.worker.ts", import.meta.url), { type: "module" });
    const finish = (settle: () => void) => {
      clearTimeout(timer);
      worker.terminate();
      settle();
    };
    const timer = setTimeout(() => finish(() => reject("Reading the workbook took too long")), timeLimitMs);
    worker.onmessage = (event: MessageEvent<unknown>) =>
      finish(() => {
        try {
          resolve(sheetsOf(event.data));
        } catch (error) {
          reject(error);
        }
      });
    worker.onerror = (event) => finish(() => reject(event.message || "Cannot read workbook"));
    worker.postMessage(bytes);
  });
}
