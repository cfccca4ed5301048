// Work the host waits for before the app ends, for a short time at most: it
// calls the page's `__quirel_before_exit` on every way out.
type Work = () => Promise<void>;

const works = new Set<Work>();

declare global {
  interface Window {
    __quirel_before_exit?: () => Promise<void>;
  }
}

export function runBeforeExit(): Promise<void> {
  return Promise.allSettled([...works].map((work) => work())).then(() => undefined);
}

// Registers `work`; the returned function takes it back.
export function beforeExit(work: Work): () => void {
  works.add(work);
  window.__quirel_before_exit = runBeforeExit;
  return () => {
    works.delete(work);
  };
}
