// What a Word or workbook reader is given: the file's bytes (a dropped file)
// or the file's asset address, which the worker reads itself, away from the
// page and the command channel.
export type DocumentSource = Uint8Array | string;

// The bytes of the source, or null once there are more than `limit`.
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
    if (length > limit) {
      await reader.cancel();
      return null;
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
