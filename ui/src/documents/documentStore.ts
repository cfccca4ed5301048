// The document logic of the main window: opening a path by its kind, saving by
// hand and 3 s after the last edit, snapshots, earlier versions, changes on
// disk, dropped files, the workspace and the file operations of the tree. It
// holds its own state and tells subscribers of every change; the frame reaches
// it through the handlers below and gives it what belongs to the frame.
import { AUTO_SAVE_DELAY_MS, RECENT_DIRS_LIMIT, RECENT_DIRS_STORAGE_KEY } from "../platform/boot";
import type { DirectoryListing, FileEntry, FsChangeEvent, SnapshotInfo, UnlistenFn } from "../platform/nativeApi";
import { folderName } from "../platform/paths";
import type { ShowToast, ToastSeverity } from "../platform/toasts";
import type { Translate } from "./formatting";
import {
  carriesText,
  fileKindOf,
  isTextKind,
  textContentOf,
  type DocumentContent,
  type FileKind,
  type Sheet,
} from "./fileKinds";
import { refusalText } from "./documentWorker";
import { imageVerdict } from "./views/imageSize";

export const LARGE_FILE_BYTES = 5 * 1024 * 1024;
export const WATCH_DELAY_MS = 1000;
const FAILURE_TOAST_MS = 4000;

// What the frame lends the document logic.
export interface DocumentFrame {
  t: Translate;
  showToast: ShowToast;
  showPreview: () => void;
  openSidebar: () => void;
  isAiBusy: () => boolean;
}

// The host and the page facilities the document logic uses.
export interface DocumentPlatform {
  readFile: (path: string) => Promise<string>;
  readFileBinary: (path: string) => Promise<number[]>;
  getFileSize: (path: string) => Promise<number>;
  saveFile: (path: string, content: string) => Promise<unknown>;
  listDirectory: (path: string) => Promise<DirectoryListing>;
  openFileOrDir: () => Promise<string | null>;
  createFile: (path: string, template?: string) => Promise<unknown>;
  createDirectory: (path: string) => Promise<unknown>;
  renameEntry: (oldPath: string, newPath: string) => Promise<unknown>;
  deleteToTrash: (path: string) => Promise<unknown>;
  watchDirectory: (path: string) => Promise<unknown>;
  bm25Init: (dir: string) => Promise<unknown>;
  preloadPythonEnv: () => Promise<unknown>;
  createSnapshot: (filePath: string, content: string) => Promise<boolean>;
  listSnapshots: (filePath: string) => Promise<SnapshotInfo[]>;
  getSnapshotContent: (filePath: string, snapshotId: string) => Promise<string>;
  listenFsChanged: (handler: (change: FsChangeEvent) => void) => Promise<UnlistenFn>;
  assetUrl: (path: string) => string;
  // The first bytes of an image file, enough for the pixel size its header states.
  readImageHead: (path: string) => Promise<Uint8Array>;
  confirm: (message: string) => Promise<boolean>;
  copyText: (text: string) => Promise<void>;
  // Given the bytes or the file's asset address.
  convertDocx: (source: Uint8Array | string, signal?: AbortSignal) => Promise<string>;
  readWorkbook: (source: Uint8Array | string, signal?: AbortSignal) => Promise<Sheet[]>;
  objectUrl: (blob: Blob) => string;
  revokeObjectUrl: (url: string) => void;
  storage: Pick<Storage, "setItem">;
  // Settles once the page has painted what was shown before the call.
  afterPaint: () => Promise<void>;
}

// Where a shown document's bytes come from: a file on disk or a dropped one.
interface ContentSource {
  // The address an image is shown from.
  imageSrc: () => string;
  bytes: () => Promise<Uint8Array>;
  // What the Word and workbook readers take: the bytes or the file's asset address.
  readerInput: () => Promise<Uint8Array | string>;
}

type BinaryReader = (source: ContentSource, platform: DocumentPlatform, signal: AbortSignal) => Promise<DocumentContent>;

// The kinds shown from their bytes, each by its reader; every other kind is
// read as text.
const BINARY_READERS: Partial<Record<FileKind, BinaryReader>> = {
  image: async (source) => ({ type: "image", src: source.imageSrc() }),
  pdf: async (source) => ({ type: "pdf", src: "", data: await source.bytes() }),
  docx: async (source, platform, signal) => ({ type: "docx", html: await platform.convertDocx(await source.readerInput(), signal) }),
  xlsx: async (source, platform, signal) => ({ type: "xlsx", sheets: await platform.readWorkbook(await source.readerInput(), signal) }),
};

export interface DocumentState {
  currentDir: string;
  currentFile: string;
  currentFilePath: string;
  content: DocumentContent;
  // Text of the current version as last read from or written to disk.
  savedText: string;
  // The document's own newest text, edits included, whatever version is shown.
  latestText: string;
  hasUnsavedChanges: boolean;
  readOnly: boolean;
  activeSnapshotId: string | null;
  snapshots: SnapshotInfo[];
  files: FileEntry[];
  recentDirs: string[];
  conflict: string | null;
  newEntry: "file" | "folder" | null;
  loading: boolean;
  droppedShown: boolean;
}

export function kindOfState(state: DocumentState): FileKind {
  return state.currentFile ? fileKindOf(state.currentFile) : "markdown";
}

export function canEditState(state: DocumentState): boolean {
  return isTextKind(kindOfState(state)) && !state.readOnly;
}

// The welcome screen covers the content while nothing at all is open.
export function showsWelcome(state: DocumentState): boolean {
  return !state.currentDir && !state.currentFilePath && !state.droppedShown;
}

function nameOf(path: string): string {
  const segments = path.replaceAll("\\", "/").split("/");
  return segments[segments.length - 1];
}

function folderOf(path: string): string {
  const segments = path.replaceAll("\\", "/").split("/");
  return segments.slice(0, -1).join("/") || "/";
}

function hostText(error: unknown, fallback: string): string {
  return typeof error === "string" ? error : fallback;
}

interface PendingAutoSave {
  timer: ReturnType<typeof setTimeout>;
  path: string;
  text: string;
  kind: FileKind;
  generation: number;
}

export class DocumentStore {
  private state: DocumentState;
  private readonly listeners = new Set<(lowPriority: boolean) => void>();
  private openSequence = 0;
  private listingSequence = 0;
  // Raised whenever another document takes the screen; late work of an
  // earlier one checks it before touching the shown state.
  private generation = 0;
  private autoSave: PendingAutoSave | null = null;
  private watchTimer: ReturnType<typeof setTimeout> | null = null;
  private stopListening: (() => void) | null = null;
  private droppedImageUrl: string | null = null;
  // Stops the Word or workbook reader of a document the user has left.
  private reading = new AbortController();
  // The text this window last wrote to each path, to know its own saves when
  // the watcher reports them back.
  private readonly written = new Map<string, string>();

  constructor(
    private readonly frame: () => DocumentFrame,
    private readonly platform: DocumentPlatform,
    initial: { text: string; recentDirs: string[] },
  ) {
    const initialText = initial.text;
    this.state = {
      currentDir: "",
      currentFile: "",
      currentFilePath: "",
      content: { type: "markdown", text: initialText },
      savedText: initialText,
      latestText: initialText,
      hasUnsavedChanges: false,
      readOnly: false,
      activeSnapshotId: null,
      snapshots: [],
      files: [],
      recentDirs: initial.recentDirs,
      conflict: null,
      newEntry: null,
      loading: false,
      droppedShown: false,
    };
  }

  getState = (): DocumentState => this.state;

  subscribe = (listener: (lowPriority: boolean) => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  // Ends every timer and subscription; the store stays usable.
  dispose = (): void => {
    this.cancelAutoSave();
    this.stopWatching();
    if (this.droppedImageUrl) this.platform.revokeObjectUrl(this.droppedImageUrl);
    this.droppedImageUrl = null;
  };

  private set(change: Partial<DocumentState>, lowPriority = false): void {
    this.state = { ...this.state, ...change };
    if (change.content && this.droppedImageUrl) {
      const shown = change.content.type === "image" ? change.content.src : "";
      if (shown !== this.droppedImageUrl) {
        this.platform.revokeObjectUrl(this.droppedImageUrl);
        this.droppedImageUrl = null;
      }
    }
    for (const listener of this.listeners) listener(lowPriority);
  }

  private get t(): Translate {
    return this.frame().t;
  }

  private toast(message: string, severity?: ToastSeverity, duration?: number): void {
    this.frame().showToast(message, severity, duration);
  }

  private kind(): FileKind {
    return kindOfState(this.state);
  }

  private async writeText(path: string, text: string): Promise<void> {
    await this.platform.saveFile(path, text);
    this.written.set(path, text);
  }

  private startReading(): AbortSignal {
    this.reading.abort();
    this.reading = new AbortController();
    return this.reading.signal;
  }

  private async recordSnapshot(path: string, text: string): Promise<void> {
    await this.platform.createSnapshot(path, text).catch(() => false);
  }

  // ----- auto-save -----

  private cancelAutoSave(): void {
    if (this.autoSave) clearTimeout(this.autoSave.timer);
    this.autoSave = null;
  }

  private scheduleAutoSave(path: string, text: string): void {
    this.cancelAutoSave();
    const pending: PendingAutoSave = {
      timer: setTimeout(() => void this.runAutoSave(pending), AUTO_SAVE_DELAY_MS),
      path,
      text,
      kind: this.kind(),
      generation: this.generation,
    };
    this.autoSave = pending;
  }

  // Writes a pending auto-save now, before the app ends.
  flushAutoSave = async (): Promise<void> => {
    const pending = this.autoSave;
    if (!pending) return;
    clearTimeout(pending.timer);
    await this.runAutoSave(pending);
  };

  private async runAutoSave(pending: PendingAutoSave): Promise<void> {
    if (this.autoSave === pending) this.autoSave = null;
    const { path, text } = pending;
    try {
      await this.writeText(path, text);
    } catch {
      console.error("[auto-save] failed for", path);
      return;
    }
    const stillShown = pending.generation === this.generation && this.state.currentFilePath === path;
    if (stillShown) {
      this.set({ savedText: text, hasUnsavedChanges: this.state.latestText !== text });
    }
    if (!isTextKind(pending.kind)) return;
    await this.recordSnapshot(path, text);
    if (stillShown) await this.loadSnapshotList(path);
  }

  // ----- opening and saving -----

  openDocument = async (path: string): Promise<void> => {
    this.cancelAutoSave();
    const previous = this.state;
    if (previous.hasUnsavedChanges && previous.currentFilePath && canEditState(previous)) {
      const text = previous.latestText;
      try {
        await this.writeText(previous.currentFilePath, text);
        if (this.state.currentFilePath === previous.currentFilePath) {
          this.set({ savedText: text, hasUnsavedChanges: this.state.latestText !== text });
        }
        await this.recordSnapshot(previous.currentFilePath, text);
      } catch {
        this.toast(this.t("toast.autoSaveFailed"), "error");
      }
    }

    const sequence = ++this.openSequence;
    const reading = this.startReading();
    const isLatest = () => sequence === this.openSequence;
    const stop = () => {
      if (isLatest()) this.set({ loading: false });
    };
    this.set({ loading: true });
    const name = nameOf(path);
    const kind = fileKindOf(name);

    try {
      const size = await this.platform.getFileSize(path);
      if (size > LARGE_FILE_BYTES && !(kind === "image" && (await this.imageRefused(path, size)))) {
        const accepted = await this.platform.confirm(this.t("toast.largeFile", { size: (size / 1048576).toFixed(1) }));
        if (!accepted || !isLatest()) return stop();
      }
    } catch {
      // an unknown size opens as usual
    }

    let content: DocumentContent;
    try {
      if (kind === "unknown") {
        try {
          content = { type: "text", text: await this.platform.readFile(path) };
        } catch {
          if (isLatest()) this.toast(this.t("toast.unsupported"), "warning");
          return stop();
        }
      } else {
        content = await this.readContent(path, name, kind, reading);
      }
    } catch (error) {
      if (isLatest() && !reading.aborted) this.toast(refusalText(error, this.t) ?? this.t("toast.openFailed"), "error", FAILURE_TOAST_MS);
      return stop();
    }
    // A file dropped meanwhile has taken the screen.
    if (!isLatest() || reading.aborted) return stop();

    this.generation++;
    const dir = this.state.currentDir;
    const text = carriesText(content) ? content.text : null;
    this.set({
      content,
      ...(text !== null ? { savedText: text, latestText: text } : {}),
      activeSnapshotId: null,
      hasUnsavedChanges: false,
      readOnly: false,
      droppedShown: false,
      currentFile: name,
      currentFilePath: path,
      snapshots: [],
      conflict: null,
    });
    this.frame().showPreview();
    if (!(dir && path.startsWith(dir + "/"))) this.changeDir(folderOf(path));
    stop();
    // Handing a large text back to the host for its snapshot would hold up
    // the document's first paint.
    if (text !== null && isTextKind(kind)) {
      await this.platform.afterPaint();
      await this.recordSnapshot(path, text);
      await this.loadSnapshotList(path);
    }
  };

  // An image the viewer refuses on its file size or header: it shows the
  // refusal at once, so the question whether to open a slow file is not asked.
  private async imageRefused(path: string, size: number): Promise<boolean> {
    if (!imageVerdict(size, new Uint8Array()).shown) return true;
    const head = await this.platform.readImageHead(path).catch(() => null);
    return head !== null && !imageVerdict(size, head).shown;
  }

  private async readContent(path: string, name: string, kind: FileKind, signal: AbortSignal): Promise<DocumentContent> {
    const read = BINARY_READERS[kind];
    if (!read) return textContentOf(kind, await this.platform.readFile(path), name);
    const source: ContentSource = {
      imageSrc: () => this.platform.assetUrl(path),
      bytes: async () => new Uint8Array(await this.platform.readFileBinary(path)),
      readerInput: async () => this.platform.assetUrl(path),
    };
    return read(source, this.platform, signal);
  }

  saveDocument = async (): Promise<void> => {
    const state = this.state;
    if (!state.currentFilePath || !state.hasUnsavedChanges || !canEditState(state)) return;
    const path = state.currentFilePath;
    const generation = this.generation;
    const text = state.latestText;
    try {
      await this.writeText(path, text);
    } catch {
      this.toast(this.t("toast.saveFailed"), "error", FAILURE_TOAST_MS);
      return;
    }
    const stillShown = generation === this.generation && this.state.currentFilePath === path;
    if (stillShown) this.set({ savedText: text, hasUnsavedChanges: this.state.latestText !== text });
    await this.recordSnapshot(path, text);
    if (stillShown) await this.loadSnapshotList(path);
    this.toast(this.t("toast.saved"), "success");
  };

  editDocument = (text: string): void => {
    // An earlier version is read-only: nothing shown from history is saved.
    if (this.state.activeSnapshotId !== null) return;
    this.set({
      content: textContentOf(this.kind(), text, this.state.currentFile),
      latestText: text,
      hasUnsavedChanges: true,
      activeSnapshotId: null,
    });
    this.cancelAutoSave();
    if (this.state.currentFilePath) this.scheduleAutoSave(this.state.currentFilePath, text);
  };

  loadSnapshotList = async (path: string): Promise<void> => {
    if (!path) {
      this.set({ snapshots: [] });
      return;
    }
    let snapshots: SnapshotInfo[];
    try {
      snapshots = await this.platform.listSnapshots(path);
    } catch {
      snapshots = [];
    }
    if (this.state.currentFilePath === path) this.set({ snapshots });
  };

  showSnapshot = async (id: string | null): Promise<void> => {
    if (id === null) {
      this.set({ activeSnapshotId: null, content: textContentOf(this.kind(), this.state.latestText, this.state.currentFile) });
      return;
    }
    const path = this.state.currentFilePath;
    try {
      const text = await this.platform.getSnapshotContent(path, id);
      if (this.state.currentFilePath !== path) return;
      this.set({ activeSnapshotId: id, content: textContentOf(this.kind(), text, this.state.currentFile) });
      this.frame().showPreview();
    } catch {
      this.toast(this.t("toast.loadHistoryFailed"), "error");
    }
  };

  // ----- workspace -----

  // A folder becomes the workspace, anything that cannot be listed opens as a document.
  openPath = async (path: string): Promise<void> => {
    try {
      await this.platform.listDirectory(path);
    } catch {
      await this.openDocument(path);
      return;
    }
    this.enterWorkspace(path);
  };

  openFromPanel = async (): Promise<void> => {
    let path: string | null;
    try {
      path = await this.platform.openFileOrDir();
    } catch (error) {
      this.toast(hostText(error, this.t("toast.openFailed")), "error");
      return;
    }
    if (path) await this.openPath(path);
  };

  enterWorkspace = (folder: string): void => {
    this.changeDir(folder);
    this.frame().openSidebar();
    this.platform.bm25Init(folder).catch((error) => console.error("BM25 init failed:", error));
    this.platform.preloadPythonEnv().catch((error) => console.error("Python preload failed:", error));
  };

  private changeDir(dir: string): void {
    if (!dir || dir === this.state.currentDir) return;
    const recentDirs = [dir, ...this.state.recentDirs.filter((d) => d !== dir)].slice(0, RECENT_DIRS_LIMIT);
    this.platform.storage.setItem(RECENT_DIRS_STORAGE_KEY, JSON.stringify(recentDirs));
    this.set({ currentDir: dir, recentDirs });

    const sequence = ++this.listingSequence;
    this.platform.listDirectory(dir).then(
      (listing) => {
        if (sequence === this.listingSequence) this.set({ files: listing.entries }, true);
      },
      () => {},
    );

    this.stopWatching();
    this.watchTimer = setTimeout(() => {
      this.watchTimer = null;
      this.platform.watchDirectory(dir).catch(() => {});
    }, WATCH_DELAY_MS);
    let active = true;
    this.stopListening = () => {
      active = false;
    };
    this.platform.listenFsChanged((change) => void this.onFsChanged(change)).then(
      (unlisten) => {
        if (active) this.stopListening = unlisten;
        else unlisten();
      },
      () => {},
    );
  }

  private stopWatching(): void {
    if (this.watchTimer) clearTimeout(this.watchTimer);
    this.watchTimer = null;
    this.stopListening?.();
    this.stopListening = null;
  }

  refreshWorkspace = async (): Promise<void> => {
    const dir = this.state.currentDir;
    if (!dir) return;
    try {
      const listing = await this.platform.listDirectory(dir);
      this.set({ files: listing.entries }, true);
    } catch {
      // the tree keeps what it shows
    }
  };

  // ----- changes on disk -----

  private async onFsChanged(change: FsChangeEvent): Promise<void> {
    if (change.kind !== "modify") {
      await this.refreshWorkspace();
      return;
    }
    const path = this.state.currentFilePath;
    if (!path || change.path !== path) return;
    const kind = this.kind();
    if (BINARY_READERS[kind]) return;
    let text: string;
    try {
      text = await this.platform.readFile(path);
    } catch {
      if (this.state.currentFilePath === path && this.state.hasUnsavedChanges) this.openConflict();
      return;
    }
    if (this.state.currentFilePath !== path) return;
    // Our own save coming back, or nothing that differs from what is shown.
    if (text === this.written.get(path) || text === this.state.latestText) return;
    if (this.state.hasUnsavedChanges) {
      this.openConflict();
      return;
    }
    this.set({
      savedText: text,
      latestText: text,
      ...(this.state.activeSnapshotId === null ? { content: textContentOf(kind, text, this.state.currentFile) } : {}),
    });
  }

  private openConflict(): void {
    // The pending auto-save would write the user's text over the version on
    // disk before the user has chosen.
    this.cancelAutoSave();
    this.set({ conflict: this.state.currentFile });
  }

  onKeepMine = (): void => {
    const { currentFilePath, hasUnsavedChanges, latestText } = this.state;
    if (currentFilePath && hasUnsavedChanges) this.scheduleAutoSave(currentFilePath, latestText);
  };

  onAcceptExternal = async (): Promise<void> => {
    const path = this.state.currentFilePath;
    if (!path) return;
    this.cancelAutoSave();
    try {
      const text = await this.platform.readFile(path);
      if (this.state.currentFilePath !== path) return;
      this.set({
        content: textContentOf(this.kind(), text, this.state.currentFile),
        savedText: text,
        latestText: text,
        hasUnsavedChanges: false,
        activeSnapshotId: null,
      });
    } catch {
      this.toast(this.t("toast.loadExternalFailed"), "error");
    }
  };

  onDismissConflict = (): void => {
    this.set({ conflict: null });
  };

  // ----- dropped files -----

  dropFile = async (file: File): Promise<void> => {
    const kind = fileKindOf(file.name);
    const reading = this.startReading();
    let content: DocumentContent;
    let imageUrl: string | null = null;
    try {
      const read = BINARY_READERS[kind];
      const bytes = async () => new Uint8Array(await file.arrayBuffer());
      const source: ContentSource = {
        imageSrc: () => (imageUrl = this.platform.objectUrl(file)),
        bytes,
        readerInput: bytes,
      };
      content = read ? await read(source, this.platform, reading) : textContentOf(kind, await file.text(), file.name);
    } catch (error) {
      if (!reading.aborted) this.toast(refusalText(error, this.t) ?? this.t("toast.readFailed"), "error");
      return;
    }
    if (reading.aborted) return;
    this.generation++;
    const text = carriesText(content) ? content.text : null;
    this.set({
      content,
      ...(text !== null ? { savedText: text, latestText: text } : {}),
      currentFile: file.name,
      currentFilePath: "",
      activeSnapshotId: null,
      hasUnsavedChanges: false,
      readOnly: true,
      droppedShown: true,
      snapshots: [],
      conflict: null,
    });
    this.droppedImageUrl = imageUrl;
    this.frame().showPreview();
    this.toast(this.t("toast.opened", { name: file.name }), "success");
  };

  // ----- the tree's file operations -----

  private fullPath(relative: string): string {
    return `${this.state.currentDir}/${relative}`;
  }

  onSwitchDir = async (folder: string): Promise<void> => {
    const dir = folderName(folder);
    if (this.frame().isAiBusy() && !(await this.platform.confirm(this.t("toast.switchDirConfirm", { dir })))) return;
    this.generation++;
    this.changeDir(folder);
    this.set({
      currentFile: "",
      currentFilePath: "",
      content: { type: "markdown", text: "" },
      savedText: "",
      latestText: "",
      hasUnsavedChanges: false,
      readOnly: false,
      droppedShown: false,
      snapshots: [],
      activeSnapshotId: null,
      conflict: null,
    });
    this.toast(this.t("toast.workspaceSwitched", { dir }), "success");
  };

  onNewFile = (): void => {
    if (this.state.currentDir) this.set({ newEntry: "file" });
  };

  onNewFolder = (): void => {
    if (this.state.currentDir) this.set({ newEntry: "folder" });
  };

  onCancelNewEntry = (): void => {
    this.set({ newEntry: null });
  };

  onConfirmNewEntry = async (name: string, template?: string): Promise<void> => {
    const type = this.state.newEntry;
    if (!this.state.currentDir || !type) {
      this.set({ newEntry: null });
      return;
    }
    const path = this.fullPath(name);
    try {
      if (type === "file") await this.platform.createFile(path, template ?? "");
      else await this.platform.createDirectory(path);
      await this.refreshWorkspace();
      this.toast(this.t(type === "file" ? "toast.created" : "toast.createdFolder", { name }), "success");
    } catch (error) {
      this.toast(hostText(error, this.t("toast.createFailed")), "error");
    }
    this.set({ newEntry: null });
  };

  onRename = async (relative: string, newName: string): Promise<void> => {
    if (!this.state.currentDir) return;
    const oldPath = this.fullPath(relative);
    const slash = relative.lastIndexOf("/");
    const target = this.fullPath(relative.slice(0, slash + 1) + newName);
    try {
      await this.platform.renameEntry(oldPath, target);
    } catch (error) {
      this.toast(hostText(error, this.t("toast.renameFailed")), "error");
      return;
    }
    await this.refreshWorkspace();
    this.followRename(oldPath, target);
    this.toast(this.t("toast.renamed"), "success");
  };

  // The open document, or a folder above it, got a new name: later saves
  // must go to the new place.
  private followRename(oldPath: string, target: string): void {
    const moved = (path: string) =>
      path === oldPath ? target : path.startsWith(oldPath + "/") ? target + path.slice(oldPath.length) : null;
    if (this.autoSave) {
      const path = moved(this.autoSave.path);
      if (path) this.autoSave.path = path;
    }
    const current = this.state.currentFilePath;
    const path = current ? moved(current) : null;
    if (!path) return;
    this.written.delete(current);
    const name = nameOf(path);
    // A version shown from the old place's history gives way to the latest text.
    const content = carriesText(this.state.content)
      ? textContentOf(fileKindOf(name), this.state.latestText, name)
      : this.state.content;
    this.set({ currentFilePath: path, currentFile: name, content, activeSnapshotId: null, snapshots: [] });
    void this.loadSnapshotList(path);
  }

  onDelete = async (relative: string): Promise<void> => {
    if (!this.state.currentDir) return;
    try {
      await this.platform.deleteToTrash(this.fullPath(relative));
    } catch (error) {
      this.toast(hostText(error, this.t("toast.deleteFailed")), "error");
      return;
    }
    await this.refreshWorkspace();
    this.toast(this.t("toast.movedToTrash"), "success");
  };

  onCopyPath = async (relative: string): Promise<void> => {
    if (!this.state.currentDir) return;
    try {
      await this.platform.copyText(relative ? this.fullPath(relative) : `${this.state.currentDir}/`);
    } catch {
      return;
    }
    this.toast(this.t("toast.copiedPath"), "success");
  };
}
