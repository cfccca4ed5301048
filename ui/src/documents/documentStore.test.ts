import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FsChangeEvent, SnapshotInfo, TextEncodingName } from "../platform/nativeApi";
import { RECENT_DIRS_STORAGE_KEY } from "../platform/boot";
import type { ToastSeverity } from "../platform/toasts";
import { DocumentStore, type DocumentPlatform, WATCH_DELAY_MS } from "./documentStore";

const MiB = 1024 * 1024;

// jsdom's File lacks text() and arrayBuffer(); a dropped file needs only these.
function droppedFile(name: string, content: string | Uint8Array): File {
  const bytes = typeof content === "string" ? new TextEncoder().encode(content) : content;
  return {
    name,
    text: async () => new TextDecoder().decode(bytes),
    arrayBuffer: async () => bytes.slice().buffer,
  } as unknown as File;
}

// A host over an in-memory disk: folders are the paths that some entry lies
// below; every call is recorded as "command path".
function fakeHost(initial: Record<string, string | Uint8Array>) {
  const disk = new Map<string, string | Uint8Array>(Object.entries(initial));
  const sizes = new Map<string, number>();
  const encodings = new Map<string, TextEncodingName>();
  const snapshots = new Map<string, { info: SnapshotInfo; text: string }[]>();
  const snapshotRequests: [string, string][] = [];
  const calls: string[] = [];
  const failing = new Set<string>();
  const storage = new Map<string, string>();
  let fsHandler: ((change: FsChangeEvent) => void) | null = null;
  let stamp = 0;
  const isDir = (path: string) => [...disk.keys()].some((p) => p.startsWith(path + "/"));
  const call = (name: string, path = "") => {
    calls.push(path ? `${name} ${path}` : name);
    if (failing.has(name) || failing.has(`${name} ${path}`)) return Promise.reject(`${name} failed`);
    return Promise.resolve();
  };
  const text = (path: string) => {
    const value = disk.get(path);
    if (typeof value !== "string") throw "Cannot read file: No such file or directory";
    return value;
  };
  const platform: DocumentPlatform = {
    readFile: (path) => call("read_file", path).then(() => text(path)),
    readTextFile: (path) => call("read_file", path).then(() => ({ text: text(path), encoding: encodings.get(path) ?? "utf-8" })),
    readFileBinary: (path) => call("read_file_binary", path).then(() => Array.from(disk.get(path) as Uint8Array)),
    getFileSize: (path) =>
      call("get_file_size", path).then(() => sizes.get(path) ?? String(disk.get(path) ?? "").length),
    saveFile: (path, content) => call("save_file", path).then(() => void disk.set(path, content)),
    listDirectory: (path) =>
      call("list_directory", path).then(() => {
        if (!isDir(path)) throw "Not a valid directory";
        const names = new Set(
          [...disk.keys()].filter((p) => p.startsWith(path + "/")).map((p) => p.slice(path.length + 1).split("/")[0]),
        );
        const entries = [...names].map((name) => ({ name, is_dir: isDir(`${path}/${name}`) }));
        return { entries, truncated: false, total: entries.length };
      }),
    openFileOrDir: () => call("open_file_or_dir").then(() => answers.panel),
    createFile: (path, template = "") => call("create_file", path).then(() => void disk.set(path, template)),
    createDirectory: (path) => call("create_directory", path).then(() => void disk.set(`${path}/.keep`, "")),
    renameEntry: (oldPath, newPath) =>
      call("rename_entry", `${oldPath} -> ${newPath}`).then(() => {
        for (const [p, v] of [...disk]) {
          if (p === oldPath || p.startsWith(oldPath + "/")) {
            disk.delete(p);
            disk.set(newPath + p.slice(oldPath.length), v);
          }
        }
      }),
    deleteToTrash: (path) => call("delete_to_trash", path).then(() => void disk.delete(path)),
    watchDirectory: (path) => call("watch_directory", path),
    showPageFolder: async () => {},
    bm25Init: (dir) => call("bm25_init", dir),
    preloadPythonEnv: () => call("preload_python_env"),
    createSnapshot: (path, content) =>
      // Records every version it is handed: skipping a duplicate is the host's
      // own rule, tested with the host.
      call("create_snapshot", path).then(() => {
        const list = snapshots.get(path) ?? [];
        snapshotRequests.push([path, content]);
        stamp++;
        const id = `20250101T0000${String(stamp).padStart(2, "0")}_abcdef0${stamp % 10}`;
        list.unshift({ info: { id, created_at: `2025-01-01T00:00:${String(stamp).padStart(2, "0")}+00:00` }, text: content });
        snapshots.set(path, list);
        return true;
      }),
    listSnapshots: (path) => call("list_snapshots", path).then(() => (snapshots.get(path) ?? []).map((s) => s.info)),
    getSnapshotContent: (path, id) =>
      call("get_snapshot_content", path).then(() => {
        const found = snapshots.get(path)?.find((s) => s.info.id === id);
        if (!found) throw "Snapshot not found";
        return found.text;
      }),
    listenFsChanged: async (handler) => {
      fsHandler = handler;
      return () => {
        if (fsHandler === handler) fsHandler = null;
      };
    },
    listenWindowDrops: async () => () => {},
    assetUrl: (path) => `asset://localhost/${encodeURIComponent(path)}`,
    readImageHead: (path) => call("read_image_head", path).then(() => disk.get(path) as Uint8Array),
    confirm: async (message) => {
      calls.push(`confirm ${message}`);
      return answers.confirm;
    },
    copyText: async (value) => void calls.push(`copy ${value}`),
    convertDocx: async () => "<p>converted</p>",
    readWorkbook: async () => [{ name: "Sheet1", rows: [["a", 1]] }],
    objectUrl: () => "blob:quirel://localhost/1",
    revokeObjectUrl: (url) => void calls.push(`revoke ${url}`),
    storage: { setItem: (key, value) => void storage.set(key, value) },
    afterPaint: async () => {},
  };
  const answers = { confirm: true, panel: null as string | null };
  return {
    platform,
    disk,
    sizes,
    encodings,
    calls,
    failing,
    storage,
    answers,
    snapshotsOf: (path: string) => snapshots.get(path) ?? [],
    snapshotRequests,
    emit: (change: FsChangeEvent) => fsHandler?.(change),
    listening: () => fsHandler !== null,
    saves: () => calls.filter((c) => c.startsWith("save_file")),
  };
}

function setup(files: Record<string, string | Uint8Array> = {}) {
  const host = fakeHost({
    "/w/a.md": "# A",
    "/w/b.md": "# B",
    "/w/sub/c.md": "# C",
    "/w/pic.png": new Uint8Array([1]),
    ...files,
  });
  const toasts: { message: string; severity?: ToastSeverity; duration?: number }[] = [];
  const frame = {
    t: (key: string, vars?: Record<string, string | number>) => (vars ? `${key} ${JSON.stringify(vars)}` : key),
    showToast: (message: string, severity?: ToastSeverity, duration?: number) =>
      void toasts.push({ message, severity, duration }),
    showPreview: vi.fn(),
    openSidebar: vi.fn(),
    isAiBusy: () => false,
  };
  const store = new DocumentStore(() => frame, host.platform, { text: "# Welcome", recentDirs: [] });
  const flush = () => vi.advanceTimersByTimeAsync(0);
  return { host, store, frame, toasts, flush, state: () => store.getState() };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("opening", () => {
  it("shows a document once the host knows its folder, so that its pictures are served", async () => {
    const { store, host, state, flush } = setup();
    let tell = () => {};
    const told: string[] = [];
    host.platform.showPageFolder = (path) => new Promise((resolve) => (tell = () => resolve(void told.push(path))));
    const opening = store.openDocument("/w/a.md");
    await flush();
    expect(state().currentFilePath).toBe("");
    tell();
    await opening;
    expect(told).toEqual(["/w"]);
    expect(state().content).toEqual({ type: "markdown", text: "# A" });
  });

  it("opens a text document: content, saved text, a snapshot and its folder as workspace", async () => {
    const { store, host, state, frame } = setup();
    await store.openDocument("/w/a.md");
    expect(state()).toMatchObject({
      content: { type: "markdown", text: "# A" },
      savedText: "# A",
      currentFile: "a.md",
      currentFilePath: "/w/a.md",
      currentDir: "/w",
      hasUnsavedChanges: false,
      loading: false,
    });
    expect(state().snapshots).toEqual(host.snapshotsOf("/w/a.md").map((s) => s.info));
    expect(frame.showPreview).toHaveBeenCalled();
    // every open hands the host the text it read; the list shown is the host's
    await store.openDocument("/w/a.md");
    expect(host.snapshotRequests).toEqual([
      ["/w/a.md", "# A"],
      ["/w/a.md", "# A"],
    ]);
    expect(state().snapshots).toEqual(host.snapshotsOf("/w/a.md").map((s) => s.info));
    expect(JSON.parse(host.storage.get(RECENT_DIRS_STORAGE_KEY)!)).toEqual(["/w"]);
  });

  it("shows the document and ends loading first, and hands its text back for the snapshot after the paint", async () => {
    const { store, host, state, flush } = setup();
    let paint = () => {};
    host.platform.afterPaint = () => new Promise((resolve) => (paint = resolve));
    const opening = store.openDocument("/w/a.md");
    await flush();
    expect(state()).toMatchObject({ content: { type: "markdown", text: "# A" }, loading: false, snapshots: [] });
    expect(host.snapshotRequests).toEqual([]);
    paint();
    await opening;
    expect(host.snapshotRequests).toEqual([["/w/a.md", "# A"]]);
    expect(state().snapshots).toEqual(host.snapshotsOf("/w/a.md").map((s) => s.info));
  });

  it.each([
    ["/w/pic.png", { type: "image", src: "asset://localhost/%2Fw%2Fpic.png" }],
    ["/w/main.rs", { type: "code", text: "fn main() {}", language: "rust" }],
    ["/w/.env", { type: "code", text: "A=1", language: "plaintext" }],
    ["/w/Makefile", { type: "text", text: "all:" }],
    ["/w/doc.docx", { type: "docx", html: "<p>converted</p>" }],
    ["/w/book.xlsx", { type: "xlsx", sheets: [{ name: "Sheet1", rows: [["a", 1]] }] }],
  ])("opens %s by its kind", async (path, content) => {
    const { store, state } = setup({
      "/w/main.rs": "fn main() {}",
      "/w/.env": "A=1",
      "/w/Makefile": "all:",
      "/w/doc.docx": new Uint8Array([80, 75]),
      "/w/book.xlsx": new Uint8Array([80, 75]),
    });
    await store.openDocument(path);
    expect(state().content).toEqual(content);
    if (content.type === "image" || content.type === "docx" || content.type === "xlsx") {
      expect(state().snapshots).toEqual([]);
    }
  });

  it("gives a PDF its bytes", async () => {
    const { store, state } = setup({ "/w/x.pdf": new Uint8Array([37, 80, 68, 70]) });
    await store.openDocument("/w/x.pdf");
    expect(state().content).toEqual({ type: "pdf", src: "", data: new Uint8Array([37, 80, 68, 70]) });
  });

  it("asks before a file above 5 MiB and keeps the previous document when declined", async () => {
    const { store, host, state } = setup({ "/w/big.md": "# big" });
    host.sizes.set("/w/big.md", 6 * MiB);
    await store.openDocument("/w/a.md");
    host.answers.confirm = false;
    await store.openDocument("/w/big.md");
    expect(host.calls).toContain('confirm toast.largeFile {"size":"6.0"}');
    expect(state()).toMatchObject({ currentFile: "a.md", loading: false });
    host.answers.confirm = true;
    await store.openDocument("/w/big.md");
    expect(state().currentFile).toBe("big.md");
  });

  it("asks before a large image only when the viewer would show it", async () => {
    // A PNG header stating its width and height.
    const png = (width: number, height: number) => {
      const head = new Uint8Array(24);
      head.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
      new DataView(head.buffer).setUint32(16, width);
      new DataView(head.buffer).setUint32(20, height);
      return head;
    };
    const { store, host, state } = setup({ "/w/huge.png": png(100, 100), "/w/wide.png": png(20_000, 20_000), "/w/photo.png": png(4000, 3000) });
    host.sizes.set("/w/huge.png", 1024 * MiB);
    host.sizes.set("/w/wide.png", 6 * MiB);
    host.sizes.set("/w/photo.png", 6 * MiB);
    host.answers.confirm = false;
    for (const name of ["huge.png", "wide.png"]) {
      await store.openDocument(`/w/${name}`);
      expect(state().currentFile).toBe(name);
    }
    expect(host.calls.filter((call) => call.startsWith("confirm"))).toEqual([]);
    expect(host.calls).not.toContain("read_image_head /w/huge.png");
    await store.openDocument("/w/photo.png");
    expect(host.calls).toContain('confirm toast.largeFile {"size":"6.0"}');
    expect(state().currentFile).toBe("wide.png");
  });

  it("reports an unreadable file, and an unknown kind that cannot be read as unsupported", async () => {
    const { store, host, state, toasts } = setup({ "/w/huge.md": "x", "/w/blob": "x" });
    await store.openDocument("/w/a.md");
    host.failing.add("read_file /w/huge.md");
    host.failing.add("read_file /w/blob");
    await store.openDocument("/w/huge.md");
    await store.openDocument("/w/blob");
    expect(toasts).toEqual([
      { message: "toast.openFailed", severity: "error", duration: 4000 },
      { message: "toast.unsupported", severity: "warning", duration: undefined },
    ]);
    expect(state()).toMatchObject({ currentFile: "a.md", loading: false });
  });

  it("shows only the last of two quick opens, and ends the busy state with it", async () => {
    const { store, host, state } = setup();
    let releaseSize!: (n: number) => void;
    const slowSize = host.platform.getFileSize;
    host.platform.getFileSize = (path) =>
      path === "/w/a.md" ? new Promise<number>((resolve) => (releaseSize = resolve)) : slowSize(path);
    const first = store.openDocument("/w/a.md");
    const second = store.openDocument("/w/b.md");
    await second;
    expect(state()).toMatchObject({ currentFile: "b.md", loading: false });
    releaseSize(3);
    await first;
    expect(state()).toMatchObject({ currentFile: "b.md", loading: false });
  });

  it("saves unsaved edits before opening another document, and goes on when that fails with the edits in the history", async () => {
    const { store, host, state, toasts } = setup();
    await store.openDocument("/w/a.md");
    store.editDocument("# A2");
    await store.openDocument("/w/b.md");
    expect(host.disk.get("/w/a.md")).toBe("# A2");
    expect(host.calls.indexOf("save_file /w/a.md")).toBeLessThan(host.calls.indexOf("read_file /w/b.md"));
    store.editDocument("# B2");
    host.failing.add("save_file");
    await store.openDocument("/w/a.md");
    expect(toasts.map((t) => t.message)).toEqual(["toast.autoSaveFailedKept"]);
    expect(host.snapshotRequests).toContainEqual(["/w/b.md", "# B2"]);
    expect(state().currentFile).toBe("a.md");
    // the cancelled auto-save of b never runs
    host.failing.clear();
    await vi.advanceTimersByTimeAsync(5000);
    expect(host.disk.get("/w/b.md")).toBe("# B");
  });

  it("makes the folder of a document outside the workspace the new workspace", async () => {
    const { store, state } = setup({ "/elsewhere/notes.md": "n" });
    store.enterWorkspace("/w");
    await store.openDocument("/elsewhere/notes.md");
    expect(state().currentDir).toBe("/elsewhere");
    expect(state().recentDirs).toEqual(["/elsewhere", "/w"]);
  });
});

describe("editing and auto-save", () => {
  it("writes once, 3000 ms after the last keystroke, and records a snapshot", async () => {
    const { store, host, state } = setup();
    await store.openDocument("/w/a.md");
    store.editDocument("# A1");
    await vi.advanceTimersByTimeAsync(2000);
    store.editDocument("# A12");
    expect(state().hasUnsavedChanges).toBe(true);
    await vi.advanceTimersByTimeAsync(2999);
    expect(host.saves()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.saves()).toEqual(["save_file /w/a.md"]);
    expect(host.disk.get("/w/a.md")).toBe("# A12");
    expect(state()).toMatchObject({ hasUnsavedChanges: false, savedText: "# A12" });
    expect(state().snapshots).toHaveLength(2);
  });

  it("saves by hand the latest text, also while an earlier version is shown", async () => {
    const { store, host, state, toasts } = setup();
    await store.openDocument("/w/a.md");
    const [first] = state().snapshots;
    store.editDocument("# newest");
    await store.showSnapshot(first.id);
    expect(state()).toMatchObject({ activeSnapshotId: first.id, content: { text: "# A" } });
    await store.saveDocument();
    expect(host.disk.get("/w/a.md")).toBe("# newest");
    expect(toasts.at(-1)).toMatchObject({ message: "toast.saved", severity: "success" });
    await store.showSnapshot(null);
    expect(state().content).toEqual({ type: "markdown", text: "# newest" });
  });

  it("takes no edit while an earlier version is shown, so nothing of it reaches the disk", async () => {
    const { store, host, state } = setup();
    await store.openDocument("/w/a.md");
    store.editDocument("# current");
    await vi.advanceTimersByTimeAsync(3000);
    await store.showSnapshot(state().snapshots.at(-1)!.id);
    store.editDocument("# formatted old text");
    await vi.advanceTimersByTimeAsync(5000);
    expect(host.disk.get("/w/a.md")).toBe("# current");
    expect(state()).toMatchObject({ content: { text: "# A" }, latestText: "# current", hasUnsavedChanges: false });
  });

  it("writes the latest text when an open follows edits made before an earlier version was shown", async () => {
    const { store, host, state } = setup();
    await store.openDocument("/w/a.md");
    store.editDocument("# kept");
    await store.showSnapshot(state().snapshots[0].id);
    await store.openDocument("/w/b.md");
    expect(host.disk.get("/w/a.md")).toBe("# kept");
  });

  it("does nothing on save without edits, for a dropped document, and reports a failed save", async () => {
    const { store, host, toasts } = setup();
    await store.openDocument("/w/a.md");
    await store.saveDocument();
    expect(host.saves()).toEqual([]);
    store.editDocument("# x");
    host.failing.add("save_file");
    await store.saveDocument();
    expect(toasts).toEqual([]);
    expect(store.getState()).toMatchObject({ notice: `notice.saveFailed {"name":"a.md","reason":"save_file failed"}`, hasUnsavedChanges: true, content: { text: "# x" } });
    await store.dropFile(droppedFile("d.md", "# dropped"));
    store.editDocument("# formatted");
    host.failing.clear();
    await store.saveDocument();
    await vi.advanceTimersByTimeAsync(5000);
    // the dropped document takes no edit; the pending save of a.md still writes its edits
    expect(host.saves()).toEqual(["save_file /w/a.md", "save_file /w/a.md"]);
    expect(host.disk.get("/w/a.md")).toBe("# x");
  });

  it("lets a late auto-save after a drop write its own file without touching the shown document", async () => {
    const { store, host, state } = setup();
    await store.openDocument("/w/a.md");
    store.editDocument("# late");
    await store.dropFile(droppedFile("d.txt", "dropped text"));
    await vi.advanceTimersByTimeAsync(3000);
    expect(host.disk.get("/w/a.md")).toBe("# late");
    expect(state()).toMatchObject({
      currentFile: "d.txt",
      readOnly: true,
      savedText: "dropped text",
      hasUnsavedChanges: false,
      snapshots: [],
    });
  });

  it("lets a late auto-save after a workspace switch write its own file only", async () => {
    const { store, host, state, toasts } = setup();
    await store.openDocument("/w/a.md");
    store.editDocument("# late");
    await store.onSwitchDir("/w/sub");
    await vi.advanceTimersByTimeAsync(3000);
    expect(host.disk.get("/w/a.md")).toBe("# late");
    expect(state()).toMatchObject({ currentDir: "/w/sub", currentFilePath: "", snapshots: [], savedText: "" });
    expect(toasts.at(-1)?.message).toBe('toast.workspaceSwitched {"dir":"sub"}');
  });
});

describe("changes on disk", () => {
  async function opened() {
    const s = setup();
    await s.store.openDocument("/w/a.md");
    return s;
  }

  it("reloads the open document silently without edits, and ignores other files", async () => {
    const { host, state, flush } = await opened();
    host.disk.set("/w/b.md", "# B changed");
    host.emit({ path: "/w/b.md", kind: "modify" });
    await flush();
    expect(state().content).toEqual({ type: "markdown", text: "# A" });
    host.disk.set("/w/a.md", "# A from outside");
    host.emit({ path: "/w/a.md", kind: "modify" });
    await flush();
    expect(state()).toMatchObject({ content: { text: "# A from outside" }, savedText: "# A from outside", conflict: null });
    expect(state().snapshots).toHaveLength(1);
    // a silent reload never writes the file back
    expect(host.saves()).toEqual([]);
  });

  it("lists the workspace again on a creation or removal", async () => {
    const { host, state, flush } = await opened();
    host.disk.set("/w/new.md", "");
    host.emit({ path: "/w/new.md", kind: "create" });
    await flush();
    expect(state().files.map((f) => f.name)).toContain("new.md");
  });

  it("leaves an open image as shown", async () => {
    const { store, host, state, flush } = setup();
    await store.openDocument("/w/pic.png");
    host.emit({ path: "/w/pic.png", kind: "modify" });
    await flush();
    expect(host.calls.filter((c) => c === "read_file /w/pic.png")).toEqual([]);
    expect(state().content.type).toBe("image");
  });

  it("asks on a change with edits and holds the auto-save back; loading the external version keeps it", async () => {
    const { store, host, state, flush } = await opened();
    store.editDocument("# mine");
    host.disk.set("/w/a.md", "# theirs");
    host.emit({ path: "/w/a.md", kind: "modify" });
    await flush();
    expect(state().conflict).toBe("a.md");
    await vi.advanceTimersByTimeAsync(5000);
    expect(host.disk.get("/w/a.md")).toBe("# theirs");
    await store.onAcceptExternal();
    store.onDismissConflict();
    await vi.advanceTimersByTimeAsync(5000);
    expect(host.disk.get("/w/a.md")).toBe("# theirs");
    expect(state()).toMatchObject({ content: { text: "# theirs" }, hasUnsavedChanges: false, conflict: null });
  });

  it("asks about a change made before the watch began, once it begins, and never saves over it", async () => {
    const { store, host, state, flush } = await opened();
    store.editDocument("# mine");
    host.disk.set("/w/a.md", "# theirs");
    await vi.advanceTimersByTimeAsync(WATCH_DELAY_MS);
    await flush();
    expect(state().conflict).toBe("a.md");
    await vi.advanceTimersByTimeAsync(5000);
    expect(host.disk.get("/w/a.md")).toBe("# theirs");
  });

  it("keeps the other version in the history, takes no edit and writes nothing while the dialog asks", async () => {
    const { store, host, state, flush } = await opened();
    store.editDocument("# mine");
    host.disk.set("/w/a.md", "# theirs");
    host.emit({ path: "/w/a.md", kind: "modify" });
    await flush();
    expect(state().conflict).toBe("a.md");
    expect(host.snapshotRequests).toContainEqual(["/w/a.md", "# theirs"]);
    expect(store.editDocument("# mine, more")).toBe(false);
    await store.saveDocument();
    await vi.advanceTimersByTimeAsync(5000);
    expect(host.disk.get("/w/a.md")).toBe("# theirs");
    await store.onKeepMine();
    store.onDismissConflict();
    expect(host.disk.get("/w/a.md")).toBe("# mine");
    expect(state().hasUnsavedChanges).toBe(false);
  });

  it("loads the other version and leaves it on disk, the user's edits kept in the history", async () => {
    const { store, host, state, flush } = await opened();
    store.editDocument("# mine");
    host.disk.set("/w/a.md", "# theirs");
    host.emit({ path: "/w/a.md", kind: "modify" });
    await flush();
    await store.onAcceptExternal();
    store.onDismissConflict();
    await vi.advanceTimersByTimeAsync(5000);
    expect(host.disk.get("/w/a.md")).toBe("# theirs");
    expect(state()).toMatchObject({ content: { text: "# theirs" }, hasUnsavedChanges: false });
    expect(host.snapshotRequests).toContainEqual(["/w/a.md", "# mine"]);
  });

  it("says that the open file went away instead of asking about a change", async () => {
    const { store, host, state, flush } = await opened();
    store.editDocument("# mine");
    host.disk.delete("/w/a.md");
    host.failing.add("get_file_size /w/a.md");
    host.emit({ path: "/w/a.md", kind: "modify" });
    await flush();
    expect(state()).toMatchObject({ conflict: null, notice: `notice.fileGoneEdited {"name":"a.md"}`, content: { text: "# mine" } });
  });

  it("knows its own save coming back while the user types on", async () => {
    const { store, host, state, flush } = await opened();
    store.editDocument("# first");
    await vi.advanceTimersByTimeAsync(3000);
    store.editDocument("# first and more");
    host.emit({ path: "/w/a.md", kind: "modify" });
    await flush();
    expect(state()).toMatchObject({ conflict: null, content: { text: "# first and more" }, hasUnsavedChanges: true });
  });

  it("stops listening when the workspace changes", async () => {
    const { store, host, flush } = await opened();
    expect(host.listening()).toBe(true);
    store.dispose();
    await flush();
    expect(host.listening()).toBe(false);
  });
});

describe("workspace", () => {
  it("opens a folder from the panel as the workspace: listing, index, Python, watcher a second later", async () => {
    const { store, host, state, frame } = setup();
    host.answers.panel = "/w";
    host.failing.add("preload_python_env");
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    await store.openFromPanel();
    await vi.advanceTimersByTimeAsync(999);
    expect(host.calls).not.toContain("watch_directory /w");
    await vi.advanceTimersByTimeAsync(1);
    expect(host.calls).toEqual(
      expect.arrayContaining(["list_directory /w", "bm25_init /w", "preload_python_env", "watch_directory /w"]),
    );
    expect(errors).toHaveBeenCalledWith("Python preload failed:", "preload_python_env failed");
    errors.mockRestore();
    expect(state().files.map((f) => f.name)).toEqual(["a.md", "b.md", "sub", "pic.png"]);
    expect(frame.openSidebar).toHaveBeenCalled();
  });

  it("opens a chosen file as a document, and a cancelled panel does nothing", async () => {
    const { store, host, state } = setup();
    await store.openFromPanel();
    expect(host.calls).toEqual(["open_file_or_dir"]);
    host.answers.panel = "/w/a.md";
    await store.openFromPanel();
    expect(state().currentFilePath).toBe("/w/a.md");
  });

  it("keeps five recent folders, newest first, without repeats", async () => {
    const { store, host, state } = setup();
    for (const dir of ["/1", "/2", "/3", "/4", "/5", "/6", "/3"]) store.enterWorkspace(dir);
    expect(state().recentDirs).toEqual(["/3", "/6", "/5", "/4", "/2"]);
    expect(JSON.parse(host.storage.get(RECENT_DIRS_STORAGE_KEY)!)).toEqual(["/3", "/6", "/5", "/4", "/2"]);
  });

  it("asks before switching while the assistant works, and declining changes nothing", async () => {
    const { store, host, state, frame } = setup();
    store.enterWorkspace("/w");
    frame.isAiBusy = () => true;
    host.answers.confirm = false;
    await store.onSwitchDir("/w/sub");
    expect(host.calls).toContain('confirm toast.switchDirConfirm {"dir":"sub"}');
    expect(state().currentDir).toBe("/w");
  });
});

describe("file operations", () => {
  async function inWorkspace() {
    const s = setup();
    s.store.enterWorkspace("/w");
    await s.flush();
    return s;
  }

  it("creates a file with its template at the workspace root and lists again", async () => {
    const { store, host, state, toasts } = await inWorkspace();
    store.onNewFile();
    expect(state().newEntry).toBe("file");
    await store.onConfirmNewEntry("notes.md", "# New Document\n\n");
    expect(host.disk.get("/w/notes.md")).toBe("# New Document\n\n");
    expect(state().files.map((f) => f.name)).toContain("notes.md");
    expect(state().newEntry).toBeNull();
    expect(toasts.at(-1)?.message).toBe('toast.created {"name":"notes.md"}');
  });

  it("reports the host's text when a creation fails, and closes the dialog", async () => {
    const { store, host, state, toasts } = await inWorkspace();
    store.onNewFolder();
    host.failing.add("create_directory");
    await store.onConfirmNewEntry("a.b");
    expect(toasts.at(-1)).toMatchObject({ message: "create_directory failed", severity: "error" });
    expect(state().newEntry).toBeNull();
  });

  it("follows a rename of the open document, so the pending auto-save writes the new file", async () => {
    const { store, host, state } = await inWorkspace();
    await store.openDocument("/w/a.md");
    store.editDocument("# edited");
    await store.onRename("a.md", "renamed.md");
    expect(state()).toMatchObject({ currentFile: "renamed.md", currentFilePath: "/w/renamed.md" });
    await vi.advanceTimersByTimeAsync(3000);
    expect(host.disk.get("/w/renamed.md")).toBe("# edited");
    expect(host.disk.has("/w/a.md")).toBe(false);
    expect(host.snapshotsOf("/w/renamed.md")).toHaveLength(1);
  });

  it("follows a rename of a folder above the open document", async () => {
    const { store, host, state } = await inWorkspace();
    await store.openDocument("/w/sub/c.md");
    await store.onRename("sub", "moved");
    expect(state()).toMatchObject({ currentFile: "c.md", currentFilePath: "/w/moved/c.md" });
    store.editDocument("# C2");
    await store.saveDocument();
    expect(host.disk.get("/w/moved/c.md")).toBe("# C2");
  });

  it("leaves another file of the same name alone on rename", async () => {
    const { store, state } = await inWorkspace();
    await store.openDocument("/w/sub/c.md");
    await store.onRename("c.md", "d.md");
    expect(state().currentFilePath).toBe("/w/sub/c.md");
  });

  it("moves to the trash and keeps a trashed open document on screen", async () => {
    const { store, host, state, toasts } = await inWorkspace();
    await store.openDocument("/w/a.md");
    await store.onDelete("a.md");
    expect(host.calls).toContain("delete_to_trash /w/a.md");
    expect(state().content).toEqual({ type: "markdown", text: "# A" });
    expect(toasts.at(-1)?.message).toBe("toast.movedToTrash");
  });

  it("copies a node's full path, and the workspace with a slash for the background", async () => {
    const { store, host } = await inWorkspace();
    await store.onCopyPath("sub/c.md");
    await store.onCopyPath("");
    expect(host.calls.filter((c) => c.startsWith("copy"))).toEqual(["copy /w/sub/c.md", "copy /w/"]);
  });
});

describe("dropped files and history", () => {
  it("shows a dropped image through an object address and releases it when replaced", async () => {
    const { store, host, state, toasts } = setup();
    await store.dropFile(droppedFile("shot.png", new Uint8Array([1])));
    expect(state()).toMatchObject({ content: { type: "image", src: "blob:quirel://localhost/1" }, droppedShown: true });
    expect(toasts.at(-1)).toMatchObject({ message: 'toast.opened {"name":"shot.png"}', severity: "success" });
    await store.openDocument("/w/a.md");
    expect(host.calls).toContain("revoke blob:quirel://localhost/1");
  });

  it("reports a snapshot that cannot be loaded and keeps the shown version", async () => {
    const { store, state, toasts } = setup();
    await store.openDocument("/w/a.md");
    await store.showSnapshot("20240101T000000_deadbeef");
    expect(toasts.at(-1)?.message).toBe("toast.loadHistoryFailed");
    expect(state()).toMatchObject({ activeSnapshotId: null, content: { text: "# A" } });
  });
});

describe("a file written back as it was read", () => {
  it("keeps CRLF line ends and the byte-order mark, and never mixes line ends", async () => {
    const { store, host, state } = setup({ "/w/crlf.md": "one\r\ntwo\r\n", "/w/bom.md": "# B\n" });
    host.encodings.set("/w/bom.md", "utf-8-bom");
    await store.openDocument("/w/crlf.md");
    expect(state().content).toMatchObject({ text: "one\ntwo\n" });
    store.editDocument("one\ntwo!\nthree\n");
    await store.saveDocument();
    expect(host.disk.get("/w/crlf.md")).toBe("one\r\ntwo!\r\nthree\r\n");
    await store.openDocument("/w/bom.md");
    store.editDocument("# B!\n");
    await store.saveDocument();
    expect(host.disk.get("/w/bom.md")).toBe("\uFEFF# B!\n");
  });

  it.each(["gbk", "utf-16le", "lossy"] as const)("opens a file read as %s read-only with a notice", async (encoding) => {
    const { store, host, state } = setup({ "/w/old.txt": "caf\uFFFD" });
    host.encodings.set("/w/old.txt", encoding);
    await store.openDocument("/w/old.txt");
    expect(state().readOnly).toBe(true);
    expect(state().notice).toMatch(encoding === "lossy" ? /^notice\.notExact/ : /^notice\.encoding/);
    expect(store.editDocument("café")).toBe(false);
    await store.saveDocument();
    await vi.advanceTimersByTimeAsync(5000);
    expect(host.saves()).toEqual([]);
  });

  it("refuses an edit that takes the note past what can be opened again", async () => {
    const { store, host, state } = setup();
    await store.openDocument("/w/a.md");
    expect(store.editDocument("é".repeat(5 * MiB + 1))).toBe(false);
    expect(state()).toMatchObject({ notice: "notice.tooLarge", content: { text: "# A" }, hasUnsavedChanges: false });
    expect(store.editDocument("é".repeat(5 * MiB))).toBe(true);
    await vi.advanceTimersByTimeAsync(3000);
    expect(host.disk.get("/w/a.md")).toHaveLength(5 * MiB);
  });
});
