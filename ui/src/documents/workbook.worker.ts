// Reads a workbook apart from the page: SheetJS 0.18.5 has published
// prototype-pollution and ReDoS faults, so it runs in a worker that the page
// stops after a time limit, and only plain names and cell values come back.
// A workbook that unpacks past the limit is refused before SheetJS sees it,
// and the cells read of one that does not are bounded.
import { bytesOf, type DocumentSource } from "./documentSource";
import type { RefusedAnswer } from "./documentWorker";
import type { WorkbookAnswer } from "./workbook";
import { readSheets } from "./workbookSheets";
import { UNPACKED_LIMIT_BYTES, unpacksPast } from "./zipSizes";

// A file larger than the limit also unpacks to more.
async function answerFor(source: DocumentSource): Promise<WorkbookAnswer | RefusedAnswer> {
  const bytes = await bytesOf(source, UNPACKED_LIMIT_BYTES);
  if (bytes === null || (await unpacksPast(bytes))) return { refused: "tooLarge" };
  return { sheets: readSheets(bytes) };
}

self.onmessage = (event: MessageEvent<DocumentSource>) => {
  answerFor(event.data).then(
    (answer) => self.postMessage(answer),
    (error: unknown) => self.postMessage({ error: String(error) }),
  );
};
