// The Python set-up's progress as the host reports it, followed from start
// rather than by the chat panel, which mounts only once first opened: opened
// while the set-up runs, it shows where the set-up stands.
import { listen } from "../platform/nativeApi";
import type { PythonSetupProgress } from "./types";

// How long a finished or failed set-up stays on screen.
const SETUP_DONE_MS = 2000;
const SETUP_ERROR_MS = 5000;

let shown: PythonSetupProgress | null = null;
let lingering: ReturnType<typeof setTimeout> | undefined;
const watchers = new Set<() => void>();

function show(progress: PythonSetupProgress | null) {
  shown = progress;
  watchers.forEach((watcher) => watcher());
}

export function followPythonSetup(): Promise<() => void> {
  return listen<PythonSetupProgress>("python-setup-progress", ({ payload }) => {
    clearTimeout(lingering);
    show(payload);
    const linger = payload.status === "done" ? SETUP_DONE_MS : payload.status === "error" ? SETUP_ERROR_MS : null;
    if (linger !== null) lingering = setTimeout(() => show(null), linger);
  });
}

// For useSyncExternalStore.
export function watchPythonSetup(watcher: () => void): () => void {
  watchers.add(watcher);
  return () => watchers.delete(watcher);
}

export const pythonSetupShown = (): PythonSetupProgress | null => shown;
