// Hands a session's output chunks to the emulator one write at a time: the
// first chunk goes at once, and whatever arrives while the emulator is still
// taking in a write is joined into one byte array, written when it reports
// that write done. The emulator is never queued more than one write ahead of
// itself, however fast the output comes, and draws at most once a frame on
// its own. A write holds at most WRITE_LIMIT bytes (or one larger chunk): the
// emulator takes in a write without a pause, and keys wait for it.
// The chunks are given back through `release` once the emulator no longer
// needs them: as soon as they are joined into one write, or else once written.
export type ChunkWriter = (bytes: Uint8Array, written: () => void) => void;
export type ChunkRelease = (chunk: Uint8Array) => void;

export const WRITE_LIMIT = 256 * 1024;

export function joinChunks(chunks: Uint8Array[]): Uint8Array {
  if (chunks.length === 1) return chunks[0];
  const joined = new Uint8Array(chunks.reduce((total, chunk) => total + chunk.length, 0));
  let at = 0;
  for (const chunk of chunks) {
    joined.set(chunk, at);
    at += chunk.length;
  }
  return joined;
}

export class OutputBatcher {
  private pending: Uint8Array[] = [];
  private writing = false;
  private cancelled = false;

  constructor(
    private readonly write: ChunkWriter,
    private readonly release: ChunkRelease = () => {},
  ) {}

  push(chunk: Uint8Array): void {
    if (this.cancelled) return;
    this.pending.push(chunk);
    if (!this.writing) this.writeNext();
  }

  // Writes what is pending now (before an exit notice, for one), behind the
  // write under way.
  flush(): void {
    if (this.pending.length === 0) return;
    this.writeChunks(this.pending.splice(0), () => {});
  }

  cancel(): void {
    this.cancelled = true;
    this.pending = [];
  }

  private writeNext(): void {
    this.writing = !this.cancelled && this.pending.length > 0;
    if (!this.writing) return;
    let count = 1;
    let size = this.pending[0].length;
    while (count < this.pending.length && size + this.pending[count].length <= WRITE_LIMIT) {
      size += this.pending[count].length;
      count++;
    }
    this.writeChunks(this.pending.splice(0, count), () => this.writeNext());
  }

  private writeChunks(chunks: Uint8Array[], then: () => void): void {
    const bytes = joinChunks(chunks);
    if (chunks.length > 1) chunks.forEach(this.release);
    this.write(bytes, () => {
      if (chunks.length === 1) this.release(bytes);
      then();
    });
  }
}
