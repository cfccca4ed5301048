// The page's side of the Word and workbook readers: each document is read in
// a worker of its own, stopped when it answers, when the time limit passes or
// when the user opens something else, so a hostile file costs at most that
// worker.
import type { DocumentSource } from "./documentSource";
import type { Translate } from "./formatting";
import { UNPACKED_LIMIT_BYTES } from "./zipSizes";

export const DOCUMENT_TIME_LIMIT_MS = 20_000;

export type RefusalReason = "tooLarge" | "tooSlow";

// A document the viewers will not show, with the reason the user is told.
export class DocumentRefused extends Error {
  constructor(readonly reason: RefusalReason) {
    super(reason === "tooLarge" ? "The document unpacks to too much" : "Reading the document took too long");
  }
}

// Sent by a worker that refuses the document before parsing it.
export interface RefusedAnswer {
  refused: RefusalReason;
}

export function refusalText(error: unknown, t: Translate): string | null {
  if (!(error instanceof DocumentRefused)) return null;
  return error.reason === "tooLarge"
    ? t("toast.documentTooLarge", { size: UNPACKED_LIMIT_BYTES / 1048576 })
    : t("toast.documentTooSlow");
}

export function stopped(): Error {
  return new DOMException("The document is no longer shown", "AbortError");
}

// Hands the source to the worker `start` makes and gives its answer; the
// worker gets the buffer of bytes, so they are empty afterwards.
export function runDocumentWorker(
  start: () => Worker,
  source: DocumentSource,
  signal?: AbortSignal,
  timeLimitMs = DOCUMENT_TIME_LIMIT_MS,
): Promise<unknown> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(stopped());
    const worker = start();
    const finish = (settle: () => void) => {
      clearTimeout(timer);
      signal?.removeEventListener("abort", onAbort);
      worker.terminate();
      settle();
    };
    const onAbort = () => finish(() => reject(stopped()));
    const timer = setTimeout(() => finish(() => reject(new DocumentRefused("tooSlow"))), timeLimitMs);
    signal?.addEventListener("abort", onAbort);
    worker.onmessage = (event: MessageEvent<unknown>) =>
      finish(() => {
        const refused = (event.data as Partial<RefusedAnswer> | null)?.refused;
        if (refused === "tooLarge" || refused === "tooSlow") reject(new DocumentRefused(refused));
        else resolve(event.data);
      });
    worker.onerror = (event) => finish(() => reject(new Error(event.message || "The document cannot be read")));
    worker.postMessage(source, typeof source === "string" ? [] : [source.buffer]);
  });
}
