// Converts a Word document to HTML apart from the page, after checking what
// it unpacks to; the converter's messages are dropped.
import { convertToHtml } from "mammoth";
import type { DocxAnswer } from "./docx";
import type { RefusedAnswer } from "./documentWorker";
import { unpacksPast } from "./zipSizes";

async function answerFor(bytes: Uint8Array): Promise<DocxAnswer | RefusedAnswer> {
  if (await unpacksPast(bytes)) return { refused: "tooLarge" };
  const arrayBuffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
  return { html: (await convertToHtml({ arrayBuffer })).value };
}

self.onmessage = (event: MessageEvent<Uint8Array>) => {
  answerFor(event.data).then(
    (answer) => self.postMessage(answer),
    (error: unknown) => self.postMessage({ error: String(error) }),
  );
};
