// A component whose module loads on first use, so that what the first screen
// does not show stays out of the start-up bundle. `load` fetches it ahead,
// for a screen that must be complete when it is shown. Once loaded it renders
// at once, with no fallback frame in between (which React.lazy always gives
// on a component's first render).
import { createElement, useEffect, useState, type ComponentType, type ReactNode } from "react";

const reportLoadFailure = (error: unknown) => console.error("A part of the window failed to load:", error);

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
      load().then(() => live && setLoaded(true), reportLoadFailure);
      return () => {
        live = false;
      };
    }, [loaded]);
    return component ? createElement(component, props) : null;
  }
  return Object.assign(DeferredComponent, { load });
}

// For a panel that is mounted once first opened and then kept: whether it is
// mounted, which it is once its module has loaded on the first opening.
export function useMountedOnceOpened(open: boolean, load: () => Promise<void>): boolean {
  const [mounted, setMounted] = useState(false);
  useEffect(() => {
    if (!open || mounted) return;
    let live = true;
    load().then(() => live && setMounted(true), reportLoadFailure);
    return () => {
      live = false;
    };
  }, [open, mounted, load]);
  return mounted;
}
