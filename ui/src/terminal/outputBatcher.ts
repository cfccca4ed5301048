// Collects a session's output chunks and writes them to the emulator at most
// once per animation frame, joined into one byte array.
export interface FrameScheduler {
  request: (callback: () => void) => number;
  cancel: (handle: number) => void;
}

const animationFrames: FrameScheduler = {
  request: (callback) => requestAnimationFrame(callback),
  cancel: (handle) => cancelAnimationFrame(handle),
};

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
  private frame: number | null = null;

  constructor(
    private readonly write: (bytes: Uint8Array) => void,
    private readonly frames: FrameScheduler = animationFrames,
  ) {}

  push(chunk: Uint8Array): void {
    this.pending.push(chunk);
    if (this.frame === null) this.frame = this.frames.request(() => this.flush());
  }

  // Writes what is pending now (before an exit notice, for one).
  flush(): void {
    this.cancel();
    if (this.pending.length === 0) return;
    const bytes = joinChunks(this.pending);
    this.pending = [];
    this.write(bytes);
  }

  cancel(): void {
    if (this.frame !== null) this.frames.cancel(this.frame);
    this.frame = null;
  }
}
