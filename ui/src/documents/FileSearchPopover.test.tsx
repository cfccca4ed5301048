import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FileSearchPopover, SEARCH_DELAY_MS } from "./FileSearchPopover";

const host = vi.hoisted(() => ({
  searchFiles: vi.fn<(dir: string, query: string) => Promise<string[]>>(),
  listDirectory: vi.fn<(path: string) => Promise<unknown>>(),
}));
vi.mock("../platform/nativeApi", () => host);

const folders = new Set(["/w/docs", "/w/LICENSES"]);

function mount(currentDir = "/w") {
  const onOpenFile = vi.fn();
  const onOpenDir = vi.fn();
  const view = render(<FileSearchPopover currentDir={currentDir} onOpenFile={onOpenFile} onOpenDir={onOpenDir} />);
  return { ...view, onOpenFile, onOpenDir };
}

async function openAndType(...texts: string[]) {
  fireEvent.click(screen.getByRole("button", { name: "search.title" }));
  const field = screen.getByPlaceholderText("search.placeholder");
  for (const text of texts) fireEvent.change(field, { target: { value: text } });
  await act(() => vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS));
  return field;
}

beforeEach(() => {
  vi.useFakeTimers();
  host.searchFiles.mockReset().mockResolvedValue(["docs/guide.md", "docs", "LICENSES", "../escape.md"]);
  host.listDirectory.mockReset().mockImplementation(async (path) => {
    if (!folders.has(path)) throw "Not a valid directory";
    return { entries: [], truncated: false, total: 0 };
  });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("FileSearchPopover", () => {
  it("shows nothing without a workspace", () => {
    const { container } = mount("");
    expect(container.innerHTML).toBe("");
  });

  it("sends one search for the last of quick keystrokes, and none for blanks", async () => {
    mount();
    const field = await openAndType("rea", "read", "readm");
    expect(host.searchFiles.mock.calls).toEqual([["/w", "readm"]]);
    fireEvent.change(field, { target: { value: "   " } });
    await act(() => vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS));
    expect(host.searchFiles).toHaveBeenCalledTimes(1);
    expect(screen.getByText("search.noResults")).toBeTruthy();
  });

  it("moves the highlight within the results and opens the highlighted file with Enter", async () => {
    const { onOpenFile, onOpenDir } = mount();
    const field = await openAndType("g");
    const selected = () => screen.getAllByRole("option").findIndex((o) => o.getAttribute("aria-selected") === "true");
    fireEvent.keyDown(field, { key: "ArrowUp" });
    expect(selected()).toBe(0);
    for (let i = 0; i < 6; i++) fireEvent.keyDown(field, { key: "ArrowDown" });
    expect(selected()).toBe(3);
    fireEvent.keyDown(field, { key: "ArrowUp" });
    fireEvent.keyDown(field, { key: "ArrowUp" });
    fireEvent.keyDown(field, { key: "ArrowUp" });
    await act(async () => void fireEvent.keyDown(field, { key: "Enter" }));
    expect(onOpenFile).toHaveBeenCalledWith("/w/docs/guide.md");
    expect(onOpenDir).not.toHaveBeenCalled();
    expect(screen.queryByPlaceholderText("search.placeholder")).toBeNull();
  });

  it("tells folders from files by listing them, not by their names", async () => {
    const { onOpenFile, onOpenDir } = mount();
    await openAndType("x");
    await act(async () => void fireEvent.click(screen.getByText("LICENSES")));
    expect(onOpenDir).toHaveBeenCalledWith("/w/LICENSES");
    await openAndType("x");
    await act(async () => void fireEvent.click(screen.getAllByRole("option")[1]));
    expect(onOpenDir).toHaveBeenLastCalledWith("/w/docs");
    expect(onOpenFile).not.toHaveBeenCalled();
  });

  it("ignores a result that climbs out of the workspace", async () => {
    const { onOpenFile, onOpenDir } = mount();
    await openAndType("x");
    await act(async () => void fireEvent.click(screen.getByText("escape.md")));
    expect(onOpenFile).not.toHaveBeenCalled();
    expect(onOpenDir).not.toHaveBeenCalled();
    expect(host.listDirectory).not.toHaveBeenCalled();
  });

  it("does not act on keys while an input method composes", async () => {
    const { onOpenFile } = mount();
    const field = await openAndType("g");
    await act(async () => void fireEvent.keyDown(field, { key: "Enter", isComposing: true }));
    expect(onOpenFile).not.toHaveBeenCalled();
  });
});
