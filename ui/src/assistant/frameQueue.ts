// Collects what arrives between two animation frames and hands it over in
// one piece once a frame: a streamed answer may bring thousands of events a
// second, and the panel renders at most once for all of them.
export interface FrameQueue<T> {
  push: (item: T) => void;
  // Hands over what waits now, without waiting for the frame.
  flush: () => void;
  // Drops what waits.
  clear: () => void;
}

export function frameQueue<T>(
  deliver: (items: T[]) => void,
  schedule: (run: () => void) => number = requestAnimationFrame,
  cancel: (frame: number) => void = cancelAnimationFrame,
): FrameQueue<T> {
  let items: T[] = [];
  let frame: number | null = null;
  const clear = () => {
    if (frame !== null) cancel(frame);
    frame = null;
    items = [];
  };
  const flush = () => {
    const batch = items;
    clear();
    if (batch.length > 0) deliver(batch);
  };
  return {
    push: (item) => {
      items.push(item);
      frame ??= schedule(flush);
    },
    flush,
    clear,
  };
}
