// The main window's document state and handlers as a hook. The store lives as
// long as the window; the frame's helpers are read through a reference so the
// handlers always use the newest ones.
import { startTransition, useEffect, useLayoutEffect, useRef, useState } from "react";
import { loadRecentDirs } from "../platform/boot";
import { browserPlatform } from "./documentPlatform";
import { DocumentStore, type DocumentFrame, type DocumentPlatform, type DocumentState } from "./documentStore";

export interface DocumentsFrame extends DocumentFrame {
  setDragging: (dragging: boolean) => void;
}

export function useDocuments(
  frame: DocumentsFrame,
  initialText: string,
  platform: () => DocumentPlatform = browserPlatform,
): { state: DocumentState; store: DocumentStore } {
  const frameRef = useRef(frame);
  useLayoutEffect(() => {
    frameRef.current = frame;
  });
  const [{ store, host }] = useState(() => {
    const host = platform();
    return { host, store: new DocumentStore(() => frameRef.current, host, { text: initialText, recentDirs: loadRecentDirs() }) };
  });
  const [state, setState] = useState(store.getState);

  useEffect(() => {
    const unsubscribe = store.subscribe((lowPriority) => {
      // Root listings wait behind typing.
      if (lowPriority) startTransition(() => setState(store.getState()));
      else setState(store.getState());
    });
    setState(store.getState());
    return () => {
      unsubscribe();
      store.dispose();
    };
  }, [store]);

  useEffect(() => {
    let depth = 0;
    const setDragging = (dragging: boolean) => frameRef.current.setDragging(dragging);
    const onEnter = (event: DragEvent) => {
      event.preventDefault();
      if (++depth === 1) setDragging(true);
    };
    const onLeave = (event: DragEvent) => {
      event.preventDefault();
      if (--depth === 0) setDragging(false);
    };
    const onOver = (event: DragEvent) => {
      event.preventDefault();
      event.stopPropagation();
    };
    const dragEnded = () => {
      depth = 0;
      setDragging(false);
    };
    const onDrop = (event: DragEvent) => {
      event.preventDefault();
      event.stopPropagation();
      dragEnded();
      const file = event.dataTransfer?.files[0];
      if (file) void store.dropFile(file);
    };
    let active = true;
    let stopWindowDrops = () => {};
    host
      .listenWindowDrops((paths) => {
        dragEnded();
        if (paths.length > 0) void store.dropPath(paths[0]);
      }, dragEnded)
      .then(
        (stop) => {
          if (active) stopWindowDrops = stop;
          else stop();
        },
        () => {},
      );
    window.addEventListener("dragenter", onEnter);
    window.addEventListener("dragleave", onLeave);
    window.addEventListener("dragover", onOver);
    window.addEventListener("drop", onDrop);
    return () => {
      active = false;
      stopWindowDrops();
      window.removeEventListener("dragenter", onEnter);
      window.removeEventListener("dragleave", onLeave);
      window.removeEventListener("dragover", onOver);
      window.removeEventListener("drop", onDrop);
    };
  }, [store, host]);

  return { state, store };
}
