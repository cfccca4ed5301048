import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { DocumentPlatform } from "./documentStore";
import { useDocuments, type DocumentsFrame } from "./useDocuments";

afterEach(cleanup);

function dragEvent(type: string, files: File[] = []) {
  const event = new Event(type, { bubbles: true, cancelable: true });
  Object.assign(event, { dataTransfer: { files } });
  return event;
}

// A frame that records each change of the drag overlay.
function recordingFrame() {
  const dragging: boolean[] = [];
  const frame: DocumentsFrame = {
    t: (key) => key,
    showToast: vi.fn(),
    showPreview: vi.fn(),
    openSidebar: vi.fn(),
    isAiBusy: () => false,
    setDragging: (value) => dragging.push(value),
  };
  return { dragging, frame };
}

describe("useDocuments", () => {
  it("shows the drag overlay while a drag is over the page and shows only the first dropped file", async () => {
    const { dragging, frame } = recordingFrame();
    const platform = { storage: { setItem: () => {} }, listenWindowDrops: async () => () => {} } as unknown as DocumentPlatform;
    const { result } = renderHook(() => useDocuments(frame, "# Welcome", () => platform));
    const file = (name: string, text: string) => ({ name, text: async () => text }) as unknown as File;

    act(() => {
      window.dispatchEvent(dragEvent("dragenter"));
      window.dispatchEvent(dragEvent("dragenter"));
      window.dispatchEvent(dragEvent("dragleave"));
    });
    expect(dragging).toEqual([true]);
    const drop = dragEvent("drop", [file("first.md", "# One"), file("second.md", "# Two")]);
    await act(async () => void window.dispatchEvent(drop));
    expect(drop.defaultPrevented).toBe(true);
    expect(dragging).toEqual([true, false]);
    expect(result.current.state).toMatchObject({ currentFile: "first.md", readOnly: true, content: { text: "# One" } });
  });

  it("shows the first of the files another program dropped on the window, and ends the drag however it ends", async () => {
    const { dragging, frame } = recordingFrame();
    let host: { onFiles: (paths: string[]) => void; onDragEnded: () => void } | null = null;
    const stopped = vi.fn();
    const read: string[] = [];
    const disk: Record<string, string> = { "/docs/b notes.md": "# Bee", "/docs/a.md": "# A" };
    const platform = {
      storage: { setItem: () => {} },
      listenWindowDrops: async (onFiles: (paths: string[]) => void, onDragEnded: () => void) => {
        host = { onFiles, onDragEnded };
        return stopped;
      },
      readFileBinary: async (path: string) => {
        read.push(path);
        if (!(path in disk)) throw "Permission denied";
        return Array.from(new TextEncoder().encode(disk[path]));
      },
    } as unknown as DocumentPlatform;
    // jsdom's files cannot be read as text.
    Object.defineProperty(Blob.prototype, "text", {
      configurable: true,
      value(this: Blob) {
        return new Promise<string>((resolve) => {
          const reader = new FileReader();
          reader.onload = () => resolve(reader.result as string);
          reader.readAsText(this);
        });
      },
    });
    const { result, unmount } = renderHook(() => useDocuments(frame, "# Welcome", () => platform));
    await vi.waitFor(() => expect(host).not.toBeNull());

    // A drag that leaves: the page may have missed its own leave event.
    act(() => void window.dispatchEvent(dragEvent("dragenter")));
    act(() => host!.onDragEnded());
    expect(dragging).toEqual([true, false]);

    act(() => void window.dispatchEvent(dragEvent("dragenter")));
    await act(async () => host!.onFiles(["/docs/b notes.md", "/docs/a.md"]));
    await vi.waitFor(() => expect(result.current.state.currentFile).toBe("b notes.md"));
    expect(dragging).toEqual([true, false, true, false]);
    expect(read).toEqual(["/docs/b notes.md"]);
    expect(result.current.state).toMatchObject({ currentFilePath: "", readOnly: true, content: { text: "# Bee" } });

    await act(async () => host!.onFiles(["/home/ann/.ssh/id_rsa"]));
    await vi.waitFor(() => expect(vi.mocked(frame.showToast).mock.calls.at(-1)?.slice(0, 2)).toEqual(["toast.readFailed", "error"]));
    expect(result.current.state.currentFile).toBe("b notes.md");
    unmount();
    expect(stopped).toHaveBeenCalled();
  });
});
