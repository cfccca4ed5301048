import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../i18n";
import { Toolbar, type ToolbarProps } from "./Toolbar";

afterEach(cleanup);

function renderToolbar(props: Partial<ToolbarProps> = {}) {
  const all: ToolbarProps = {
    onToggleSidebar: vi.fn(),
    currentFile: "",
    currentDir: "",
    currentFilePath: "",
    onExport: vi.fn(),
    onNavigateDir: vi.fn(),
    isViewingHistory: false,
    onBackToLatest: vi.fn(),
    isEditing: false,
    viewMode: "preview",
    onToggleEdit: vi.fn(),
    hasUnsavedChanges: false,
    onOpenFile: vi.fn(),
    onOpenFilePath: vi.fn(),
    isReadOnly: false,
    loading: false,
    devMode: false,
    onToggleDevMode: vi.fn(),
    onToggleTerminal: vi.fn(),
    onOpenGitPanel: vi.fn(),
    onToggleDevConsole: vi.fn(),
    onToggleAI: vi.fn(),
    aiPanelOpen: false,
    onOpenSettings: vi.fn(),
    ...props,
  };
  render(
    <I18nProvider>
      <Toolbar {...all} />
    </I18nProvider>,
  );
  return all;
}

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

describe("Toolbar", () => {
  it("without a workspace disables view mode, export and AI with a hint, and developer mode only while off", () => {
    renderToolbar();
    for (const name of ["Edit mode", "Export", "AI Assistant"]) {
      expect(button(name).disabled, name).toBe(true);
      expect(button(name).title, name).toBe("Open a workspace first");
    }
    expect(button("Dev").disabled).toBe(true);
    cleanup();
    const props = renderToolbar({ devMode: true });
    expect(button("Dev").disabled).toBe(false);
    fireEvent.click(button("Dev"));
    fireEvent.click(screen.getByText("Dev Console"));
    expect(props.onToggleDevConsole).toHaveBeenCalledOnce();
    expect(screen.queryByText("Dev Console")).toBeNull();
  });

  it("shows the last three folders, navigating to the path up to the one clicked", () => {
    const props = renderToolbar({ currentDir: "/home/u/work/notes" });
    expect(screen.queryByText("home")).toBeNull();
    fireEvent.click(screen.getByText("work"));
    expect(props.onNavigateDir).toHaveBeenCalledWith("/home/u/work");
  });

  it("marks unsaved changes and exports the chosen format", () => {
    const props = renderToolbar({ currentDir: "/w", currentFile: "a.md", currentFilePath: "/w/a.md", hasUnsavedChanges: true });
    expect(screen.getByTitle("/w/a.md").textContent).toBe("a.md *");
    fireEvent.click(button("Export"));
    fireEvent.click(screen.getByText("Export as Word"));
    expect(props.onExport).toHaveBeenCalledWith("DOCX");
    expect(screen.queryByText("Export as PPT")).toBeNull();
  });

  it.each([
    ["preview", "Edit", "Switch to Edit"],
    ["edit", "Split", "Switch to Split"],
    ["split", "Read", "Switch to Preview"],
  ] as const)("labels the view-mode button for %s", (viewMode, label, title) => {
    renderToolbar({ currentDir: "/w", viewMode, isEditing: viewMode !== "preview" });
    expect(button("Edit mode").textContent).toBe(label);
    expect(button("Edit mode").title).toBe(title);
  });

  it("closes an open menu on a mouse-down outside it", () => {
    renderToolbar({ currentDir: "/w" });
    fireEvent.click(button("Export"));
    expect(screen.getByText("Export as PDF")).toBeTruthy();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByText("Export as PDF")).toBeNull();
  });
});
