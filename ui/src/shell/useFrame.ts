// The frame's store for the window's lifetime, and its state as React reads it.
import { useLayoutEffect, useRef, useState, useSyncExternalStore } from "react";
import { loadSettings } from "../platform/nativeApi";
import { updateSettings } from "../platform/settingsFile";
import type { Exporter } from "./exportRun";
import { FrameStore, type FrameContext, type FramePlatform, type FrameState } from "./frameStore";

// Loaded on first use: the welcome screen needs none of the exporters.
const exportDocument: Exporter = (...args) =>
  import("../documents/export/exportDocument").then((module) => module.exportDocument(...args));

export function browserFramePlatform(): FramePlatform {
  return {
    storage: localStorage,
    loadSettings,
    updateSettings,
    showTheme: (themeId) => {
      document.documentElement.dataset.theme = themeId === "dark" ? "dark" : "";
    },
    exportDocument,
  };
}

// The context is read through a reference, so the store always calls the
// newest handlers of the window.
export function useFrame(context: FrameContext, platform: () => FramePlatform = browserFramePlatform): FrameStore {
  const contextRef = useRef(context);
  useLayoutEffect(() => {
    contextRef.current = context;
  });
  const [store] = useState(() => new FrameStore(() => contextRef.current, platform()));
  return store;
}

export function useFrameState(store: FrameStore): FrameState {
  return useSyncExternalStore(store.subscribe, store.getState);
}
