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

describe("useDocuments", () => {
  it("shows the drag overlay while a drag is over the page and shows only the first dropped file", async () => {
    const dragging: boolean[] = [];
    const frame: DocumentsFrame = {
      t: (key) => key,
      showToast: vi.fn(),
      showPreview: vi.fn(),
      openSidebar: vi.fn(),
      isAiBusy: () => false,
      setDragging: (value) => dragging.push(value),
    };
    const platform = { storage: { setItem: () => {} } } as unknown as DocumentPlatform;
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
});
