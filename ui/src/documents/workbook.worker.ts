// Reads a workbook apart from the page: SheetJS 0.18.5 has published
// prototype-pollution and ReDoS faults, so it runs in a worker that the page
// stops after a time limit, and only plain names and cell values come back.
// A workbook that unpacks past the limit is refused before SheetJS sees it.
import { read, utils } from "xlsx";
import { bytesOf, type DocumentSource } from "./documentSource";
import type { RefusedAnswer } from "./documentWorker";
import type { WorkbookAnswer } from "./workbook";
import { UNPACKED_LIMIT_BYTES, unpacksPast } from "./zipSizes";

function plainCell(value: unknown): string | number | boolean {
  return typeof value === "number" || typeof value === "boolean" || typeof value === "string" ? value : String(value);
}

// A file larger than the limit also unpacks to more.
async function answerFor(source: DocumentSource): Promise<WorkbookAnswer | RefusedAnswer> {
  const bytes = await bytesOf(source, UNPACKED_LIMIT_BYTES);
  if (bytes === null || (await unpacksPast(bytes))) return { refused: "tooLarge" };
  const book = read(bytes, { type: "array" });
  return {
    sheets: book.SheetNames.map((name) => ({
      name: String(name),
      rows: utils
        .sheet_to_json<unknown[]>(book.Sheets[name], { header: 1, defval: "", raw: true })
        .map((row) => Array.from(row, (cell) => plainCell(cell ?? ""))),
    })),
  };
}

self.onmessage = (event: MessageEvent<DocumentSource>) => {
  answerFor(event.data).then(
    (answer) => self.postMessage(answer),
    (error: unknown) => self.postMessage({ error: String(error) }),
  );
};
