// Converts a Word document to HTML apart from the page, after checking what
// it unpacks to; the converter's messages are dropped.
import { convertToHtml } from "mammoth";
import type { DocxAnswer } from "./docx";
import { bytesOf, type DocumentSource } from "./documentSource";
import type { RefusedAnswer } from "./documentWorker";
import { UNPACKED_LIMIT_BYTES, unpacksPast } from "./zipSizes";

// A file larger than the limit also unpacks to more.
async function answerFor(source: DocumentSource): Promise<DocxAnswer | RefusedAnswer> {
  const bytes = await bytesOf(source, UNPACKED_LIMIT_BYTES);
  if (bytes === null || (await unpacksPast(bytes))) return { refused: "tooLarge" };
  const arrayBuffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
  return { html: (await convertToHtml({ arrayBuffer })).value };
}

self.onmessage = (event: MessageEvent<DocumentSource>) => {
  answerFor(event.data).then(
    (answer) => self.postMessage(answer),
    (error: unknown) => self.postMessage({ error: String(error) }),
  );
};
