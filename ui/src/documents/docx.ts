// The page's side of the Word reader: mammoth converts the document to HTML in
// a worker of its own (the viewer sanitises the result), stopped when it
// answers, when the time limit passes or when the user leaves the document.
import type { DocumentSource } from "./documentSource";
import { runDocumentWorker } from "./documentWorker";

export type DocxAnswer = { html: string } | { error: string };

export async function convertDocx(source: DocumentSource, signal?: AbortSignal, timeLimitMs?: number): Promise<string> {
  const start = () => new Worker(new URL("./docx.worker.ts", import.meta.url), { type: "module" });
  const answer = (await runDocumentWorker(start, source, signal, timeLimitMs)) as Partial<{ html: unknown; error: unknown }> | null;
  if (typeof answer?.html !== "string") throw new Error(String(answer?.error ?? "Cannot read the Word document"));
  return answer.html;
}
