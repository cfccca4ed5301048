import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { FileEntry } from "../platform/nativeApi";
import { FileTreeSidebar, type FileTreeSidebarProps } from "./FileTreeSidebar";

const host = vi.hoisted(() => ({ listDirectory: vi.fn() }));
vi.mock("../platform/nativeApi", () => host);

const entries = (...names: string[]): FileEntry[] =>
  names.map((name) => ({ name: name.replace(/\/$/, ""), is_dir: name.endsWith("/") }));

beforeAll(() => {
  // jsdom measures nothing; the list takes the height it is given.
  globalThis.ResizeObserver = class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
});
beforeEach(() => {
  host.listDirectory.mockReset().mockImplementation(async (path: string) => {
    if (path === "/w/docs") return { entries: entries("guide.md"), truncated: false, total: 1 };
    throw "Permission denied";
  });
});
afterEach(cleanup);

function mount(props: Partial<FileTreeSidebarProps> = {}) {
  const callbacks = {
    onSelectFile: vi.fn(),
    onNewFile: vi.fn(),
    onNewFolder: vi.fn(),
    onRename: vi.fn(),
    onDelete: vi.fn(),
    onCopyPath: vi.fn(),
    onOpenGitPanel: vi.fn(),
    onSwitchDir: vi.fn(),
  };
  const all: FileTreeSidebarProps = {
    open: true,
    currentFilePath: "/w/notes.md",
    files: entries("docs/", "locked/", "notes.md", ".gitignore"),
    currentDir: "/w",
    isGitRepo: false,
    gitBranch: "",
    gitChangedCount: 0,
    ...callbacks,
    ...props,
  };
  const view = render(<FileTreeSidebar {...all} />);
  const rows = () => [...view.container.querySelectorAll<HTMLElement>(".sidebar-item")].map((row) => row.dataset.path);
  const row = (path: string) => view.container.querySelector<HTMLElement>(`.sidebar-item[data-path="${path}"]`)!;
  const menu = () => [...document.querySelectorAll(".ctx-menu > *")].map((item) => item.textContent || "—");
  return { ...view, ...callbacks, rows, row, menu, props: all };
}

describe("FileTreeSidebar", () => {
  it("lists a folder when it is opened, marks the open document and opens files", async () => {
    const { rows, row, onSelectFile } = mount();
    expect(rows()).toEqual(["docs", "locked", "notes.md", ".gitignore"]);
    expect(row("notes.md").getAttribute("aria-current")).toBe("page");
    await act(async () => void fireEvent.click(row("docs")));
    expect(host.listDirectory).toHaveBeenCalledWith("/w/docs");
    expect(rows()).toEqual(["docs", "docs/guide.md", "locked", "notes.md", ".gitignore"]);
    fireEvent.keyDown(row("docs/guide.md"), { key: "Enter" });
    expect(onSelectFile).toHaveBeenCalledWith("/w/docs/guide.md");
  });

  it("keeps a folder whose listing fails closed, and collapses everything on a new root listing", async () => {
    const { rows, row, rerender, props } = mount();
    await act(async () => void fireEvent.click(row("locked")));
    expect(rows()).toEqual(["docs", "locked", "notes.md", ".gitignore"]);
    await act(async () => void fireEvent.click(row("docs")));
    expect(rows()).toContain("docs/guide.md");
    rerender(<FileTreeSidebar {...props} files={entries("docs/", "new.md")} />);
    expect(rows()).toEqual(["docs", "new.md"]);
  });

  it("follows the open document and the workspace when the main window re-renders the same tree", async () => {
    const { row, rerender, props, onSwitchDir } = mount();
    await act(async () => void fireEvent.click(row("docs")));
    rerender(<FileTreeSidebar {...props} currentFilePath="/w/docs/guide.md" />);
    expect(row("docs/guide.md").getAttribute("aria-current")).toBe("page");
    expect(row("notes.md").getAttribute("aria-current")).toBeNull();
    rerender(<FileTreeSidebar {...props} currentDir="/v" currentFilePath="/v/notes.md" />);
    expect(row("notes.md").getAttribute("aria-current")).toBe("page");
    fireEvent.doubleClick(row("docs"));
    expect(onSwitchDir).toHaveBeenCalledWith("/v/docs");
  });

  it("switches the workspace on a double-click on a folder", () => {
    const { row, onSwitchDir } = mount();
    fireEvent.doubleClick(row("locked"));
    expect(onSwitchDir).toHaveBeenCalledWith("/w/locked");
  });

  it("offers no rename or trash on the background, and copies the workspace there", () => {
    const { container, menu, onCopyPath } = mount({ isGitRepo: true, gitBranch: "main", gitChangedCount: 3 });
    fireEvent.contextMenu(container.querySelector("nav")!);
    expect(menu()).toEqual(["ctx.newFile", "ctx.newFolder", "—", "⎇ main · ctx.changes", "ctx.gitOps", "—", "ctx.copyPath"]);
    fireEvent.click(screen.getByText("ctx.copyPath"));
    expect(onCopyPath).toHaveBeenCalledWith("");
    expect(menu()).toEqual([]);
  });

  it("keeps the items of an open menu in place when the repository's facts arrive", () => {
    const { container, menu, rerender, props, onOpenGitPanel } = mount();
    fireEvent.contextMenu(container.querySelector("nav")!);
    const opened = menu();
    rerender(<FileTreeSidebar {...props} isGitRepo gitBranch="main" gitChangedCount={3} />);
    expect(menu()).toEqual(opened);
    fireEvent.click(screen.getByText("ctx.gitOps"));
    expect(onOpenGitPanel).toHaveBeenCalled();
    fireEvent.contextMenu(container.querySelector("nav")!);
    expect(menu()).toContain("⎇ main · ctx.changes");
  });

  it("renames inline with the name before its extension selected", () => {
    const { row, menu, onRename, onDelete } = mount({ isGitRepo: true });
    fireEvent.contextMenu(row("notes.md"));
    expect(menu()).toEqual(["ctx.newFile", "ctx.newFolder", "—", "ctx.rename", "ctx.moveToTrash", "—", "⎇ unknown", "ctx.gitOps", "—", "ctx.copyPath"]);
    fireEvent.click(screen.getByText("ctx.rename"));
    const field = document.querySelector<HTMLInputElement>(".rename-input")!;
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 5]);
    fireEvent.change(field, { target: { value: "notes.md " } });
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.blur(field);
    expect(onRename).not.toHaveBeenCalled();

    fireEvent.contextMenu(row(".gitignore"));
    fireEvent.click(screen.getByText("ctx.rename"));
    const dotted = document.querySelector<HTMLInputElement>(".rename-input")!;
    expect([dotted.selectionStart, dotted.selectionEnd]).toEqual([0, 10]);
    fireEvent.change(dotted, { target: { value: " .env " } });
    fireEvent.keyDown(dotted, { key: "Enter" });
    fireEvent.blur(dotted);
    expect(onRename.mock.calls).toEqual([[".gitignore", ".env"]]);

    fireEvent.contextMenu(row("notes.md"));
    fireEvent.click(screen.getByText("ctx.rename"));
    const cancelled = document.querySelector<HTMLInputElement>(".rename-input")!;
    fireEvent.change(cancelled, { target: { value: "other.md" } });
    fireEvent.keyDown(cancelled, { key: "Escape" });
    fireEvent.blur(cancelled);
    expect(onRename).toHaveBeenCalledTimes(1);

    fireEvent.contextMenu(row("notes.md"));
    fireEvent.click(screen.getByText("ctx.moveToTrash"));
    expect(onDelete).toHaveBeenCalledWith("notes.md");
  });

  it("shows a note instead of an empty list", () => {
    const { container } = mount({ files: [] });
    expect(container.querySelector(".file-tree-empty")?.textContent).toBe("sidebar.empty");
  });
});
