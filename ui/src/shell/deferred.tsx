// A component whose module loads on first use, so that what the first screen
// does not show stays out of the start-up bundle. `load` fetches it ahead,
// for a screen that must be complete when it is shown. Once loaded it renders
// at once, with no fallback frame in between (which React.lazy always gives
// on a component's first render).
import { createElement, useEffect, useState, type ComponentType, type ReactNode } from "react";

export interface Deferred<P> {
  (props: P): ReactNode;
  load: () => Promise<void>;
}

export function deferred<P extends object>(importer: () => Promise<ComponentType<P>>): Deferred<P> {
  let component: ComponentType<P> | null = null;
  let loading: Promise<void> | null = null;
  const load = () =>
    (loading ??= importer().then(
      (loaded) => {
        component = loaded;
      },
      (error: unknown) => {
        // A failed load may be tried again by the next use.
        loading = null;
        throw error;
      },
    ));

  function DeferredComponent(props: P) {
    const [loaded, setLoaded] = useState(component !== null);
    useEffect(() => {
      if (loaded) return;
      let live = true;
      load().then(
        () => live && setLoaded(true),
        (error: unknown) => console.error("A part of the window failed to load:", error),
      );
      return () => {
        live = false;
      };
    }, [loaded]);
    return component ? createElement(component, props) : null;
  }
  return Object.assign(DeferredComponent, { load });
}

// For a panel that is mounted once first opened and then kept: its module is
// loaded on the first opening, then it is mounted hidden and shown two frames
// later, so that it slides in the first time as it does every later time.
export function useFirstOpened(open: boolean, load: () => Promise<void>): { mounted: boolean; shown: boolean } {
  const [mounted, setMounted] = useState(false);
  const [settled, setSettled] = useState(false);
  useEffect(() => {
    if (!open || mounted) return;
    let live = true;
    load().then(
      () => live && setMounted(true),
      (error: unknown) => console.error("A part of the window failed to load:", error),
    );
    return () => {
      live = false;
    };
  }, [open, mounted, load]);
  useEffect(() => {
    if (!mounted || settled) return;
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => setSettled(true));
    });
    return () => cancelAnimationFrame(frame);
  }, [mounted, settled]);
  return { mounted, shown: open && settled };
}
