// The window frame's state: the theme, the view mode, the panels and
// dialogs, developer mode and the export run, with the action table that
// shortcuts and the application menu call. Like the document logic it holds
// its own state and tells subscribers of every change; the host and page
// facilities come in as a platform, what belongs to the documents area
// through the frame's context.
import type { I18nContextValue } from "../i18n";
import { loadStoredTheme, THEME_STORAGE_KEY } from "../platform/boot";
import type { Settings } from "../platform/nativeApi";
import { isThemeId, type ThemeId } from "../platform/themes";
import type { ShowToast } from "../platform/toasts";
import { cycleViewMode, viewModeAfterResize, type ViewMode } from "../platform/viewMode";
import type { ExportFormat } from "../documents/export/exportFormats";
import { runExport, type Exporter } from "./exportRun";
import { matchShortcut, MENU_ACTIONS, type FrameAction, type KeyPress } from "./shortcuts";

export const DEV_MODE_STORAGE_KEY = "quirel-devmode";

export type Panel =
  | "sidebar"
  | "terminal"
  | "aiPanel"
  | "find"
  | "settings"
  | "devConsole"
  | "about"
  | "enterpriseLogin"
  | "gitPanel";

export interface FrameState {
  themeId: ThemeId;
  viewMode: ViewMode;
  devMode: boolean;
  open: Readonly<Record<Panel, boolean>>;
  // The chat panel stays mounted once it was first opened.
  chatPanelKept: boolean;
  exporting: boolean;
  exportProgress: string;
}

// What the frame reads of the document on screen.
export interface ShownDocument {
  isViewingHistory: boolean;
  canEdit: boolean;
  hasDocumentPath: boolean;
  isMarkdown: boolean;
  text: string;
  name: string;
}

// What the rest of the window lends the frame.
export interface FrameContext {
  t: I18nContextValue["t"];
  showToast: ShowToast;
  shownDocument: () => ShownDocument;
  openFromPanel: () => void;
  saveDocument: () => void;
  // Find while the focus is in the chat panel searches its messages: true
  // when the panel took it.
  findInChat: () => boolean;
}

// The host and the page facilities the frame uses.
export interface FramePlatform {
  storage: Pick<Storage, "getItem" | "setItem">;
  loadSettings: () => Promise<Settings>;
  updateSettings: (change: Partial<Settings>) => Promise<unknown>;
  showTheme: (themeId: ThemeId) => void;
  exportDocument: Exporter;
}

const CLOSED: Record<Panel, boolean> = {
  sidebar: true,
  terminal: true,
  aiPanel: false,
  find: false,
  settings: false,
  devConsole: false,
  about: false,
  enterpriseLogin: false,
  gitPanel: false,
};

export class FrameStore {
  private state: FrameState;
  private readonly listeners = new Set<() => void>();
  private currentExport: AbortController | null = null;

  constructor(
    private readonly context: () => FrameContext,
    private readonly platform: FramePlatform,
  ) {
    this.state = {
      themeId: loadStoredTheme(platform.storage),
      viewMode: "preview",
      devMode: platform.storage.getItem(DEV_MODE_STORAGE_KEY) === "true",
      open: CLOSED,
      chatPanelKept: false,
      exporting: false,
      exportProgress: "",
    };
  }

  getState = (): FrameState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(change: Partial<FrameState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of this.listeners) listener();
  }

  // The stored theme applies at once; a valid one from the settings file
  // replaces it.
  start = (): void => {
    this.platform.loadSettings().then(
      (settings) => isThemeId(settings.theme) && this.setTheme(settings.theme),
      () => {},
    );
    this.showTheme(this.state.themeId);
  };

  // Every change of theme goes to the page, the browser storage and the settings file.
  setTheme = (themeId: ThemeId): void => {
    if (themeId === this.state.themeId) return;
    this.set({ themeId });
    this.showTheme(themeId);
  };

  private showTheme(themeId: ThemeId): void {
    this.platform.showTheme(themeId);
    this.platform.storage.setItem(THEME_STORAGE_KEY, themeId);
    this.platform.updateSettings({ theme: themeId }).catch(() => {});
  }

  get isEditing(): boolean {
    return this.state.viewMode !== "preview";
  }

  setOpen = (panel: Panel, open: boolean): void => {
    if (this.state.open[panel] === open) return;
    const kept = this.state.chatPanelKept || (panel === "aiPanel" && open);
    this.set({ open: { ...this.state.open, [panel]: open }, chatPanelKept: kept });
  };

  toggle = (panel: Panel): void => this.setOpen(panel, !this.state.open[panel]);

  showPreview = (): void => {
    if (this.state.viewMode !== "preview") this.set({ viewMode: "preview" });
  };

  cycleViewMode = (): void => {
    const shown = this.context().shownDocument();
    const next = cycleViewMode({ viewMode: this.state.viewMode, ...shown });
    if (next === "openFirst") this.context().showToast(this.context().t("toast.openFirst"), "warning");
    else if (next) this.set({ viewMode: next });
  };

  // A split view that no longer fits becomes the plain editor.
  windowResized = (innerWidth: number): void => {
    const next = viewModeAfterResize(innerWidth, this.state.viewMode);
    if (next !== this.state.viewMode) this.set({ viewMode: next });
  };

  // Turning developer mode on shows its terminal.
  toggleDevMode = (): void => {
    const devMode = !this.state.devMode;
    this.platform.storage.setItem(DEV_MODE_STORAGE_KEY, String(devMode));
    this.set({ devMode, open: devMode ? { ...this.state.open, terminal: true } : this.state.open });
  };

  exportAs = (format: ExportFormat): void => {
    const { t, showToast, shownDocument } = this.context();
    const { isMarkdown, text, name } = shownDocument();
    void runExport(
      { format, isMarkdown, text, themeId: this.state.themeId, name },
      {
        exporter: this.platform.exportDocument,
        showToast,
        translate: t,
        setLoading: (exporting) => this.set({ exporting }),
        setProgress: (exportProgress) => this.set({ exportProgress }),
        setCurrentExport: (controller) => {
          this.currentExport = controller;
        },
      },
    );
  };

  cancelExport = (): void => this.currentExport?.abort();

  readonly actions: Readonly<Record<FrameAction, () => void>> = {
    toggleTerminal: () => this.toggle("terminal"),
    openFromPanel: () => this.context().openFromPanel(),
    saveDocument: () => this.context().saveDocument(),
    cycleViewMode: () => this.cycleViewMode(),
    exportPdf: () => this.exportAs("PDF"),
    exitEditing: () => this.showPreview(),
    toggleDevMode: () => this.toggleDevMode(),
    toggleDevConsole: () => this.toggle("devConsole"),
    openSettings: () => this.setOpen("settings", true),
    openAbout: () => this.setOpen("about", true),
    toggleFind: () => {
      if (!this.context().findInChat()) this.toggle("find");
    },
  };

  // A key press on the page; an Escape that closed a find bar, a drop-down
  // or a dialog did its one thing.
  keyDown = (event: KeyPress & { defaultPrevented: boolean; preventDefault: () => void }, inTerminal = false): void => {
    if (event.key === "Escape" && event.defaultPrevented) return;
    const match = matchShortcut(event, { isEditing: this.isEditing, devMode: this.state.devMode, inTerminal });
    if (!match) return;
    if (match.preventDefault) event.preventDefault();
    if (match.action) this.actions[match.action]();
  };

  // An item of the application menu, by the id "menu-action" carries.
  menuAction = (id: string): void => {
    const action = MENU_ACTIONS.get(id);
    if (action) this.actions[action]();
  };
}
