// JPEG encoding in workers, so that the window stays responsive while the
// pages of a PDF are encoded (the canvas's own encoders run on its thread);
// two of them keep up with the pages being drawn.
const WORKERS = 2;
const workers: (Worker | null)[] = Array.from({ length: WORKERS }, () => null);
let nextId = 0;
const waiting = new Map<number, { resolve: (bytes: Uint8Array) => void; reject: (error: Error) => void }>();

function encoder(index: number): Worker {
  let worker = workers[index];
  if (!worker) {
    const started = new Worker(new URL("./jpegWorker.ts", import.meta.url), { type: "module" });
    started.onmessage = ({ data }: MessageEvent<{ id: number; bytes?: ArrayBuffer; error?: string }>) => {
      const request = waiting.get(data.id);
      waiting.delete(data.id);
      if (data.bytes) request?.resolve(new Uint8Array(data.bytes));
      else request?.reject(new Error(data.error));
    };
    // A worker that failed to start answers nothing.
    started.onerror = (event) => {
      for (const request of waiting.values()) request.reject(new Error(event.message || "JPEG encoder failed"));
      waiting.clear();
      workers[index] = null;
    };
    workers[index] = worker = started;
  }
  return worker;
}

// One image `width` × `height` of `bands` placed one below the other, as a
// JPEG. The bands are handed over and closed.
export function encodeJpeg(bands: ImageBitmap[], width: number, height: number, quality: number): Promise<Uint8Array> {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    encoder(id % WORKERS).postMessage({ id, bands, width, height, quality }, bands);
  });
}
