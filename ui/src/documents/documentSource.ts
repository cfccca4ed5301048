// What a Word or workbook reader is given: the file's bytes (a dropped file)
// or the file's asset address, which the worker reads itself, away from the
// page and the command channel.
export type DocumentSource = Uint8Array | string;

// The largest file the host reads as a document; an asset address has no
// limit of its own.
export const FILE_LIMIT_BYTES = 10 * 1024 * 1024;

// The bytes of the source, or null for given bytes of more than `limit`; a
// file past the host's document limit is refused with the host's text.
export async function bytesOf(source: DocumentSource, limit: number): Promise<Uint8Array | null> {
  if (typeof source !== "string") return source.byteLength > limit ? null : source;
  const response = await fetch(source);
  if (!response.ok || !response.body) throw new Error(`Cannot read the document (${response.status})`);
  const reader = response.body.getReader();
  const pieces: Uint8Array[] = [];
  let length = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    length += value.byteLength;
    if (length > FILE_LIMIT_BYTES) {
      await reader.cancel();
      throw new Error("File too large (over 10MB)");
    }
    pieces.push(value);
  }
  const bytes = new Uint8Array(length);
  let at = 0;
  for (const piece of pieces) {
    bytes.set(piece, at);
    at += piece.byteLength;
  }
  return bytes;
}
