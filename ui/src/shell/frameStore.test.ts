import { describe, expect, it, vi } from "vitest";
import { EXPORT_CANCELLED } from "../documents/export/exportFormats";
import type { Settings } from "../platform/nativeApi";
import type { Exporter } from "./exportRun";
import { FrameStore, type ShownDocument } from "./frameStore";

const MARKDOWN: ShownDocument = {
  isViewingHistory: false,
  canEdit: true,
  hasDocumentPath: true,
  isMarkdown: true,
  text: "# Notes",
  name: "/w/notes.md",
};

function press(key: string, modifiers: { ctrlKey?: boolean; shiftKey?: boolean; defaultPrevented?: boolean } = {}) {
  return {
    key,
    code: key === "`" ? "Backquote" : "",
    ctrlKey: false,
    shiftKey: false,
    altKey: false,
    metaKey: false,
    defaultPrevented: false,
    ...modifiers,
    preventDefault: vi.fn(),
  };
}

function setUp(options: { stored?: Record<string, string>; settings?: Settings; shown?: ShownDocument; exporter?: Exporter } = {}) {
  const storage = new Map(Object.entries(options.stored ?? {}));
  const written: Partial<Settings>[] = [];
  const shownThemes: string[] = [];
  const toasts: [string, string | undefined][] = [];
  const context = {
    shown: options.shown ?? MARKDOWN,
    chatTakesFind: false,
    opened: 0,
    saved: 0,
  };
  const exporter = vi.fn(options.exporter ?? (async () => "Exported as PDF"));
  const store = new FrameStore(
    () => ({
      t: (key) => `t:${key}`,
      showToast: (message, severity) => void toasts.push([message, severity]),
      shownDocument: () => context.shown,
      openFromPanel: () => void context.opened++,
      saveDocument: () => void context.saved++,
      findInChat: () => context.chatTakesFind,
    }),
    {
      storage: { getItem: (key) => storage.get(key) ?? null, setItem: (key, value) => void storage.set(key, value) },
      loadSettings: async () => options.settings ?? {},
      updateSettings: async (change) => void written.push(change),
      showTheme: (theme) => void shownThemes.push(theme),
      exportDocument: exporter,
    },
  );
  return { store, storage, written, shownThemes, toasts, context, exporter };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("FrameStore", () => {
  it.each([
    ["nothing stored", {}, {}, ["github"]],
    ["the stored theme", { "quirel-theme": "dark" }, {}, ["dark"]],
    ["the settings file's theme over the stored one", { "quirel-theme": "dark" }, { theme: "minimal" }, ["dark", "minimal"]],
    ["no unknown theme from the settings file", { "quirel-theme": "minimal" }, { theme: "neon" }, ["minimal"]],
  ])("starts in %s and writes every theme it shows to both places", async (_, stored, settings, shown) => {
    const { store, storage, written, shownThemes } = setUp({ stored, settings });
    store.start();
    await settle();
    expect(shownThemes).toEqual(shown);
    expect(written).toEqual(shown.map((theme) => ({ theme })));
    expect(storage.get("quirel-theme")).toBe(shown.at(-1));
    expect(store.getState().themeId).toBe(shown.at(-1));
  });

  it("cycles the view mode, asks for a file first, keeps it on a snapshot and leaves editing with Escape", () => {
    const { store, context, toasts } = setUp();
    const modes = [store.getState().viewMode];
    for (let i = 0; i < 3; i++) {
      store.cycleViewMode();
      modes.push(store.getState().viewMode);
    }
    expect(modes).toEqual(["preview", "edit", "split", "preview"]);

    context.shown = { ...MARKDOWN, hasDocumentPath: false };
    store.cycleViewMode();
    expect(toasts).toEqual([["t:toast.openFirst", "warning"]]);
    expect(store.getState().viewMode).toBe("preview");

    context.shown = { ...MARKDOWN, isViewingHistory: true };
    store.cycleViewMode();
    expect(store.getState().viewMode).toBe("preview");

    context.shown = MARKDOWN;
    store.keyDown(press("e", { ctrlKey: true }));
    expect(store.getState().viewMode).toBe("edit");
    // An Escape a find bar or dialog already took does nothing more.
    store.keyDown(press("Escape", { defaultPrevented: true }));
    expect(store.getState().viewMode).toBe("edit");
    store.keyDown(press("Escape"));
    expect(store.getState().viewMode).toBe("preview");
  });

  it("turns a split view that no longer fits into the editor", () => {
    const { store } = setUp();
    store.cycleViewMode();
    store.cycleViewMode();
    store.windowResized(900);
    expect(store.getState().viewMode).toBe("split");
    store.windowResized(600);
    expect(store.getState().viewMode).toBe("edit");
  });

  it("keeps developer mode in storage, shows its terminal when turned on and binds its keys only then", () => {
    const { store, storage } = setUp();
    const toggleTerminal = () => store.keyDown(press("`", { ctrlKey: true }));
    toggleTerminal();
    expect(store.getState().open.terminal).toBe(true);

    store.keyDown(press("d", { ctrlKey: true }));
    expect(storage.get("quirel-devmode")).toBe("true");
    toggleTerminal();
    expect(store.getState().open.terminal).toBe(false);
    store.toggleDevMode();
    store.toggleDevMode();
    expect(store.getState().open.terminal).toBe(true);
    expect(setUp({ stored: { "quirel-devmode": "true" } }).store.getState().devMode).toBe(true);
  });

  it("runs the menu's and the keys' actions where they belong", () => {
    const { store, context } = setUp();
    store.menuAction("settings");
    store.menuAction("shortcuts");
    store.menuAction("open");
    store.menuAction("no such item");
    store.keyDown(press("s", { ctrlKey: true }));
    expect(store.getState().open).toMatchObject({ settings: true, about: true });
    expect([context.opened, context.saved]).toEqual([1, 1]);

    store.actions.toggleFind();
    expect(store.getState().open.find).toBe(true);
    context.chatTakesFind = true;
    store.actions.toggleFind();
    expect(store.getState().open.find).toBe(true);
  });

  it("keeps the chat panel mounted once it was opened", () => {
    const { store } = setUp();
    expect(store.getState().chatPanelKept).toBe(false);
    store.toggle("aiPanel");
    store.toggle("aiPanel");
    expect(store.getState()).toMatchObject({ chatPanelKept: true, open: { aiPanel: false } });
  });

  it("exports the shown document in the frame's theme, shows the run and cancels it", async () => {
    const { store, toasts, exporter } = setUp({
      stored: { "quirel-theme": "minimal" },
      exporter: (_format, _text, _theme, _name, onProgress, signal) => {
        onProgress("Rendering...");
        return new Promise((_, reject) => signal.addEventListener("abort", () => reject(new Error(EXPORT_CANCELLED))));
      },
    });
    const seen: string[] = [];
    store.subscribe(() => seen.push(`${store.getState().exporting}:${store.getState().exportProgress}`));
    store.keyDown(press("E", { ctrlKey: true, shiftKey: true }));
    expect(exporter.mock.calls[0].slice(0, 4)).toEqual(["PDF", "# Notes", "minimal", "/w/notes.md"]);
    expect(store.getState()).toMatchObject({ exporting: true, exportProgress: "Rendering..." });
    store.cancelExport();
    await settle();
    expect(toasts).toEqual([["t:toast.exportCancelled", "warning"]]);
    expect(store.getState()).toMatchObject({ exporting: false, exportProgress: "" });
    expect(seen.at(-1)).toBe("false:");
  });

  it("exports nothing but a warning for a document that is not Markdown", () => {
    const { store, toasts, exporter } = setUp({ shown: { ...MARKDOWN, isMarkdown: false } });
    store.exportAs("HTML");
    expect(exporter).not.toHaveBeenCalled();
    expect(toasts).toEqual([["t:toast.exportNotSupported", "warning"]]);
  });
});
