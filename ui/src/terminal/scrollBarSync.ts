// xterm.js brings its scroll bar up to date each time a line scrolls: in a
// flood that is millions of times a second, and what it allocates each time
// outweighs the line itself (half the garbage of a `yes`). Once a frame is all
// anyone can see, and the rows are drawn a frame at a time anyway. This
// reaches into the emulator's insides, so an emulator whose insides differ is
// left as it is.
import type { Terminal } from "@xterm/xterm";

interface Viewport {
  // Called with no argument for each scrolled line, with one from the
  // viewport's own once-a-frame sync.
  _sync(ydisp?: number): void;
  _renderService: { addRefreshCallback(callback: FrameRequestCallback): number };
}

function viewportOf(term: Terminal): Viewport | null {
  const viewport = (term as unknown as { _core?: { _viewport?: Partial<Viewport> } })._core?._viewport;
  if (typeof viewport?._sync !== "function" || typeof viewport._renderService?.addRefreshCallback !== "function") {
    return null;
  }
  return viewport as Viewport;
}

// Call once the emulator is open.
export function syncScrollBarOncePerFrame(term: Terminal): void {
  const viewport = viewportOf(term);
  if (!viewport) return;
  const sync = viewport._sync;
  let queued = false;
  viewport._sync = function (this: Viewport, ...ydisp: [number?]) {
    if (ydisp.length > 0) return sync.apply(this, ydisp);
    if (queued) return;
    queued = true;
    this._renderService.addRefreshCallback(() => {
      queued = false;
      sync.call(this);
    });
  };
}
