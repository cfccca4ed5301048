// The document logic of the main window: opening a path by its kind, saving by
// hand and 3 s after the last edit, snapshots, earlier versions, changes on
// disk, dropped files, the workspace and the file operations of the tree. It
// holds its own state and tells subscribers of every change; the frame reaches
// it through the handlers below and gives it what belongs to the frame.
import { AUTO_SAVE_DELAY_MS, RECENT_DIRS_LIMIT, RECENT_DIRS_STORAGE_KEY } from "../platform/boot";
import type { DirectoryListing, FileEntry, FsChangeEvent, SnapshotInfo, TextFileRead, UnlistenFn } from "../platform/nativeApi";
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
import {
  type DiskFormat,
  editorText,
  fileText,
  PLAIN_FORMAT,
  type ReadText,
  readable,
  saveFailureOf,
  savedContent,
  surelyReadable,
  fileBytes,
} from "./diskText";
import { FILE_LIMIT_BYTES } from "./documentSource";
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
  readTextFile: (path: string) => Promise<TextFileRead>;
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
  // The one folder whose files the page may load (pictures, the viewers' files).
  showPageFolder: (path: string) => Promise<unknown>;
  bm25Init: (dir: string) => Promise<unknown>;
  preloadPythonEnv: () => Promise<unknown>;
  createSnapshot: (filePath: string, content: string) => Promise<boolean>;
  listSnapshots: (filePath: string) => Promise<SnapshotInfo[]>;
  getSnapshotContent: (filePath: string, snapshotId: string) => Promise<string>;
  listenFsChanged: (handler: (change: FsChangeEvent) => void) => Promise<UnlistenFn>;
  // Files dropped on the window from another program, which the host takes
  // (their paths, in the order dropped), and every end of a drag over it.
  listenWindowDrops: (onFiles: (paths: string[]) => void, onDragEnded: () => void) => Promise<UnlistenFn>;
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
  // One line over the document: why it is read-only, why it was not saved.
  notice: string | null;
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

// A text past what the reader opens is never written.
class TooLarge extends Error {}

interface PendingAutoSave {
  timer: ReturnType<typeof setTimeout>;
  path: string;
  text: string;
  kind: FileKind;
  format: DiskFormat;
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
  // The host serves the page's pictures only from the folder it was last
  // told of: a document is shown once the host knows its folder, or its
  // pictures could be asked for first and refused.
  private pageFolderShown: Promise<unknown> = Promise.resolve();
  // The open document's line ends and byte-order mark, put back on saving.
  private format: DiskFormat = PLAIN_FORMAT;
  // The bytes the last accepted text of a long note takes on disk: a key
  // adds at most three bytes a character, so most edits need no count.
  private measured: { length: number; bytes: number } | null = null;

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
      notice: null,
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

  // The text goes to disk with the line ends and mark the file had. A text
  // the reader could no longer open is not written.
  private async writeText(path: string, text: string, format: DiskFormat): Promise<void> {
    if (!readable(text, format)) throw new TooLarge();
    await this.platform.saveFile(path, savedContent(text, format));
    this.written.set(path, fileText(text, format));
  }

  private async readText(path: string): Promise<ReadText> {
    return editorText(await this.platform.readTextFile(path));
  }

  // A failed save keeps the edits on screen and as a version in the
  // document's history (in the data folder), and says why in the window.
  private async keepAfterFailedSave(path: string, text: string, format: DiskFormat, error: unknown): Promise<boolean> {
    const failure = error instanceof TooLarge ? null : saveFailureOf(error);
    const kept = await this.platform.createSnapshot(path, fileText(text, format)).then(
      () => true,
      () => false,
    );
    const name = nameOf(path);
    const notice =
      failure === null
        ? this.t("notice.tooLargeToSave")
        : failure.gone
          ? this.t(kept ? "notice.fileGone" : "notice.fileGoneUnkept", { name })
          : this.t(kept ? "notice.saveFailed" : "notice.saveFailedUnkept", { name, reason: failure.reason });
    if (this.state.currentFilePath === path) {
      this.set({ notice });
      if (kept) void this.loadSnapshotList(path);
    } else {
      this.toast(notice, "error", FAILURE_TOAST_MS);
    }
    return kept;
  }

  private startReading(): AbortSignal {
    this.reading.abort();
    this.reading = new AbortController();
    return this.reading.signal;
  }

  private async recordSnapshot(path: string, text: string, format: DiskFormat = this.format): Promise<void> {
    await this.platform.createSnapshot(path, fileText(text, format)).catch(() => false);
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
      format: this.format,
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
    const { path, text, format } = pending;
    try {
      await this.writeText(path, text, format);
    } catch (error) {
      console.error("[auto-save] failed for", path);
      await this.keepAfterFailedSave(path, text, format, error);
      return;
    }
    const stillShown = pending.generation === this.generation && this.state.currentFilePath === path;
    if (stillShown) {
      this.set({ savedText: text, hasUnsavedChanges: this.state.latestText !== text, notice: null });
    }
    if (!isTextKind(pending.kind)) return;
    await this.recordSnapshot(path, text, format);
    if (stillShown) await this.loadSnapshotList(path);
  }

  // ----- opening and saving -----

  openDocument = async (path: string): Promise<void> => {
    this.cancelAutoSave();
    const previous = this.state;
    if (previous.hasUnsavedChanges && previous.currentFilePath && canEditState(previous)) {
      const text = previous.latestText;
      const format = this.format;
      try {
        await this.writeText(previous.currentFilePath, text, format);
        if (this.state.currentFilePath === previous.currentFilePath) {
          this.set({ savedText: text, hasUnsavedChanges: this.state.latestText !== text });
        }
        await this.recordSnapshot(previous.currentFilePath, text, format);
      } catch (error) {
        // Edits that are neither on disk nor in the history keep their document open.
        const kept = await this.keepAfterFailedSave(previous.currentFilePath, text, format, error);
        this.toast(this.t(kept ? "toast.autoSaveFailedKept" : "toast.autoSaveFailed"), "error", FAILURE_TOAST_MS);
        if (!kept) return;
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
    let read: ReadText | null = null;
    try {
      if (kind === "unknown") {
        try {
          content = { type: "text", text: await this.platform.readFile(path) };
        } catch {
          if (isLatest()) this.toast(this.t("toast.unsupported"), "warning");
          return stop();
        }
      } else if (BINARY_READERS[kind]) {
        content = await this.readBinaryContent(path, kind, reading);
      } else {
        read = await this.readText(path);
        content = textContentOf(kind, read.text, name);
      }
    } catch (error) {
      if (isLatest() && !reading.aborted) this.toast(refusalText(error, this.t) ?? this.t("toast.openFailed"), "error", FAILURE_TOAST_MS);
      return stop();
    }
    // A file dropped meanwhile has taken the screen.
    if (!isLatest() || reading.aborted) return stop();
    const dir = this.state.currentDir;
    if (!(dir && path.startsWith(dir + "/"))) this.changeDir(folderOf(path));
    await this.pageFolderShown;
    if (!isLatest() || reading.aborted) return stop();

    this.generation++;
    const text = carriesText(content) ? content.text : null;
    this.format = read?.format ?? PLAIN_FORMAT;
    this.measured = null;
    // A file read by guesswork, or in an encoding that is not written
    // back, would be changed by its first save: it is shown, not edited.
    const readOnly = read !== null && !read.writable;
    this.set({
      content,
      ...(text !== null ? { savedText: text, latestText: text } : {}),
      activeSnapshotId: null,
      hasUnsavedChanges: false,
      readOnly,
      notice: readOnly ? this.t(read?.encoding === "lossy" ? "notice.notExact" : "notice.encoding", { encoding: read!.encoding.toUpperCase() }) : null,
      droppedShown: false,
      currentFile: name,
      currentFilePath: path,
      snapshots: [],
      conflict: null,
    });
    this.frame().showPreview();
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

  private async readBinaryContent(path: string, kind: FileKind, signal: AbortSignal): Promise<DocumentContent> {
    const read = BINARY_READERS[kind]!;
    const source: ContentSource = {
      imageSrc: () => this.platform.assetUrl(path),
      bytes: async () => new Uint8Array(await this.platform.readFileBinary(path)),
      readerInput: async () => this.platform.assetUrl(path),
    };
    return read(source, this.platform, signal);
  }

  saveDocument = async (): Promise<void> => {
    const state = this.state;
    // While the dialog asks which version to keep, nothing is written.
    if (!state.currentFilePath || !state.hasUnsavedChanges || !canEditState(state) || state.conflict !== null) return;
    if (await this.writeAndRecord(state.currentFilePath, state.latestText)) this.toast(this.t("toast.saved"), "success");
  };

  // Writes the text and records it as a version; when the write fails, the
  // text is kept recoverable instead and the answer is false.
  private async writeAndRecord(path: string, text: string): Promise<boolean> {
    const generation = this.generation;
    const format = this.format;
    try {
      await this.writeText(path, text, format);
    } catch (error) {
      await this.keepAfterFailedSave(path, text, format, error);
      return false;
    }
    const stillShown = generation === this.generation && this.state.currentFilePath === path;
    if (stillShown) this.set({ savedText: text, hasUnsavedChanges: this.state.latestText !== text, notice: null });
    await this.recordSnapshot(path, text, format);
    if (stillShown) await this.loadSnapshotList(path);
    return true;
  }

  // False when the edit is refused: the editor shows the text it had again.
  editDocument = (text: string): boolean => {
    // An earlier version is read-only: nothing shown from history is saved.
    if (this.state.activeSnapshotId !== null || this.state.conflict !== null || !canEditState(this.state)) return false;
    // A text the reader could not open again is refused before it is shown.
    if (this.state.currentFilePath && !this.fitsTheReader(text)) {
      this.set({ notice: this.t("notice.tooLarge") });
      return false;
    }
    this.set({
      content: textContentOf(this.kind(), text, this.state.currentFile),
      latestText: text,
      hasUnsavedChanges: true,
      activeSnapshotId: null,
    });
    this.cancelAutoSave();
    if (this.state.currentFilePath) this.scheduleAutoSave(this.state.currentFilePath, text);
    return true;
  };

  // Whether the note could still be opened once saved. A replacement that
  // widens characters without growing the text can slip past the estimate;
  // the save counts exactly.
  private fitsTheReader(text: string): boolean {
    if (surelyReadable(text, this.format)) {
      this.measured = null;
      return true;
    }
    const last = this.measured;
    if (last && last.bytes + 3 * Math.max(0, text.length - last.length) <= FILE_LIMIT_BYTES) {
      this.measured = { length: text.length, bytes: last.bytes + 3 * Math.max(0, text.length - last.length) };
      return true;
    }
    const bytes = text.length > FILE_LIMIT_BYTES ? Infinity : fileBytes(text, this.format);
    if (bytes > FILE_LIMIT_BYTES) return false;
    this.measured = { length: text.length, bytes };
    return true;
  }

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
      const text = editorText({ text: await this.platform.getSnapshotContent(path, id), encoding: "utf-8" }).text;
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
    this.pageFolderShown = this.platform.showPageFolder(dir).catch(() => {});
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
      this.platform.watchDirectory(dir).then(
        () => this.catchUpWithDisk(dir),
        () => {},
      );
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

  // What changed on disk before the watch began, the watch never reports:
  // the open file is looked at once, as a change would be, so that another
  // program's version of it is neither missed nor saved over.
  private async catchUpWithDisk(dir: string): Promise<void> {
    const path = this.state.currentFilePath;
    if (this.state.currentDir === dir && path.startsWith(dir + "/")) await this.onFsChanged({ path, kind: "modify" });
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
    const path = this.state.currentFilePath;
    const touchesOpen = path !== "" && (change.path === path || path.startsWith(change.path + "/"));
    if (change.kind !== "modify") {
      await this.refreshWorkspace();
      if (touchesOpen && change.kind === "remove") await this.checkStillThere(path);
      return;
    }
    if (!touchesOpen) return;
    const kind = this.kind();
    if (BINARY_READERS[kind]) return;
    let read: ReadText;
    try {
      read = await this.readText(path);
    } catch {
      // Renamed or deleted: that is said, it is no conflict.
      await this.checkStillThere(path);
      return;
    }
    if (this.state.currentFilePath !== path) return;
    const onDisk = fileText(read.text, read.format);
    // Our own save coming back, the version the edits started from, or
    // nothing that differs from what is shown.
    if (onDisk === this.written.get(path) || read.text === this.state.savedText || read.text === this.state.latestText) return;
    if (this.state.hasUnsavedChanges) {
      // The other version goes into the history before anyone chooses, so
      // that no choice can lose it.
      this.cancelAutoSave();
      await this.platform.createSnapshot(path, onDisk).catch(() => false);
      if (this.state.currentFilePath !== path) return;
      this.openConflict();
      void this.loadSnapshotList(path);
      return;
    }
    this.format = read.format;
    this.measured = null;
    this.set({
      savedText: read.text,
      latestText: read.text,
      ...(this.state.activeSnapshotId === null ? { content: textContentOf(kind, read.text, this.state.currentFile) } : {}),
    });
  }

  // The open file, or its folder, went away: the user is told at once, the
  // edits stay on screen.
  private async checkStillThere(path: string): Promise<void> {
    const gone = await this.platform.getFileSize(path).then(
      () => false,
      () => true,
    );
    if (!gone || this.state.currentFilePath !== path) return;
    const name = nameOf(path);
    this.set({ notice: this.t(this.state.hasUnsavedChanges ? "notice.fileGoneEdited" : "notice.fileGoneClean", { name }) });
  }

  private openConflict(): void {
    // The pending auto-save would write the user's text over the version on
    // disk before the user has chosen.
    this.cancelAutoSave();
    this.set({ conflict: this.state.currentFile });
  }

  // The other version is already in the history; the user's own is written now.
  onKeepMine = async (): Promise<void> => {
    const { currentFilePath: path, hasUnsavedChanges, latestText: text } = this.state;
    if (!path || !hasUnsavedChanges) return;
    this.cancelAutoSave();
    await this.writeAndRecord(path, text);
  };

  // The user's edits stay in the history; the other version is shown and
  // left on disk as it is.
  onAcceptExternal = async (): Promise<void> => {
    const path = this.state.currentFilePath;
    if (!path) return;
    this.cancelAutoSave();
    const { hasUnsavedChanges, latestText } = this.state;
    try {
      const read = await this.readText(path);
      if (this.state.currentFilePath !== path) return;
      if (hasUnsavedChanges) await this.recordSnapshot(path, latestText);
      this.cancelAutoSave();
      this.format = read.format;
      this.measured = null;
      this.written.set(path, fileText(read.text, read.format));
      this.set({
        content: textContentOf(this.kind(), read.text, this.state.currentFile),
        savedText: read.text,
        latestText: read.text,
        hasUnsavedChanges: false,
        activeSnapshotId: null,
      });
      await this.recordSnapshot(path, read.text);
      await this.loadSnapshotList(path);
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
      notice: null,
      snapshots: [],
      conflict: null,
    });
    this.droppedImageUrl = imageUrl;
    this.frame().showPreview();
    this.toast(this.t("toast.opened", { name: file.name }), "success");
  };

  // A file dropped from another program goes the same road, read here from its path.
  dropPath = async (path: string): Promise<void> => {
    let bytes: Uint8Array<ArrayBuffer>;
    try {
      bytes = new Uint8Array(await this.platform.readFileBinary(path));
    } catch {
      this.toast(this.t("toast.readFailed"), "error");
      return;
    }
    await this.dropFile(new File([bytes], path.split("/").pop() || path));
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
      notice: null,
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
