// The real host and page facilities behind the document logic.
import * as api from "../platform/nativeApi";
import type { FsChangeEvent } from "../platform/nativeApi";
import { convertDocx } from "./docx";
import type { DocumentPlatform } from "./documentStore";
import { readImageHead } from "./views/imageSize";
import { readWorkbook } from "./workbook";

const HIDDEN_PAINT_WAIT_MS = 250;

export function browserPlatform(): DocumentPlatform {
  return {
    readFile: api.readFile,
    readTextFile: api.readTextFile,
    readFileBinary: api.readFileBinary,
    getFileSize: api.getFileSize,
    saveFile: api.saveFile,
    listDirectory: api.listDirectory,
    openFileOrDir: api.openFileOrDir,
    createFile: api.createFile,
    createDirectory: api.createDirectory,
    renameEntry: api.renameEntry,
    deleteToTrash: api.deleteToTrash,
    watchDirectory: api.watchDirectory,
    showPageFolder: api.showPageFolder,
    bm25Init: api.bm25Init,
    preloadPythonEnv: api.preloadPythonEnv,
    createSnapshot: api.createSnapshot,
    listSnapshots: api.listSnapshots,
    getSnapshotContent: api.getSnapshotContent,
    listenFsChanged: (handler) => api.listen<FsChangeEvent>("fs-changed", (event) => handler(event.payload)),
    listenWindowDrops: async (onFiles, onDragEnded) => {
      const stops = await Promise.all([
        api.listen<{ paths: string[] }>("files-dropped", (event) => onFiles(event.payload.paths)),
        api.listen("drag-ended", () => onDragEnded()),
      ]);
      return () => stops.forEach((stop) => stop());
    },
    assetUrl: api.convertFileSrc,
    readImageHead: async (path) => (await readImageHead(api.convertFileSrc(path))).head,
    confirm: async (message) => window.confirm(message),
    copyText: (text) => navigator.clipboard.writeText(text),
    convertDocx,
    readWorkbook,
    objectUrl: (blob) => URL.createObjectURL(blob),
    revokeObjectUrl: (url) => URL.revokeObjectURL(url),
    storage: localStorage,
    // Two frames: the first one paints what was shown, the second one follows it on screen.
    afterPaint: () =>
      new Promise((resolve) => {
        // A hidden window paints no frames.
        const timer = setTimeout(resolve, HIDDEN_PAINT_WAIT_MS);
        // Two frames: the first paints what was shown, the second follows it on screen.
        requestAnimationFrame(() =>
          requestAnimationFrame(() => {
            clearTimeout(timer);
            setTimeout(resolve, 0);
          }),
        );
      }),
  };
}
