import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../i18n";
import { DocumentStore, type DocumentFrame, type DocumentPlatform, type DocumentState } from "../documents/documentStore";
import type { ViewMode } from "../platform/viewMode";
import type { Exporter } from "./exportRun";
import { FrameStore } from "./frameStore";
import { Toolbar } from "./Toolbar";

afterEach(cleanup);

interface ToolbarCase {
  doc?: Partial<DocumentState>;
  devMode?: boolean;
  viewMode?: ViewMode;
}

function renderToolbar({ doc = {}, devMode = false, viewMode = "preview" }: ToolbarCase = {}) {
  const exporter = vi.fn<Exporter>(async () => "done");
  const storage = new Map([["quirel-devmode", String(devMode)]]);
  const frame = new FrameStore(
    () => ({
      t: (key) => key,
      showToast: vi.fn(),
      shownDocument: () => ({ isViewingHistory: false, canEdit: true, hasDocumentPath: true, isMarkdown: true, text: "# a", name: "a.md" }),
      openFromPanel: vi.fn(),
      saveDocument: vi.fn(),
      findInChat: () => false,
    }),
    {
      storage: { getItem: (key) => storage.get(key) ?? null, setItem: (key, value) => storage.set(key, value) },
      loadSettings: async () => ({}),
      updateSettings: async () => null,
      showTheme: vi.fn(),
      exportDocument: exporter,
    },
  );
  while (frame.getState().viewMode !== viewMode) frame.cycleViewMode();
  const initial = new DocumentStore(() => ({}) as DocumentFrame, {} as DocumentPlatform, { text: "", recentDirs: [] }).getState();
  const documents = { enterWorkspace: vi.fn(), showSnapshot: vi.fn(), openDocument: vi.fn() };
  render(
    <I18nProvider>
      <Toolbar frame={frame} doc={{ ...initial, ...doc }} documents={documents} />
    </I18nProvider>,
  );
  return { frame, documents, exporter };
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
    const { frame } = renderToolbar({ devMode: true });
    expect(button("Dev").disabled).toBe(false);
    fireEvent.click(button("Dev"));
    fireEvent.click(screen.getByText("Dev Console"));
    expect(frame.getState().open.devConsole).toBe(true);
    expect(screen.queryByText("Dev Console")).toBeNull();
  });

  it("shows the last three folders, navigating to the path up to the one clicked", () => {
    const { documents } = renderToolbar({ doc: { currentDir: "/home/u/work/notes" } });
    expect(screen.queryByText("home")).toBeNull();
    fireEvent.click(screen.getByText("work"));
    expect(documents.enterWorkspace).toHaveBeenCalledWith("/home/u/work");
  });

  it("marks unsaved changes and exports the chosen format", () => {
    const { exporter } = renderToolbar({
      doc: { currentDir: "/w", currentFile: "a.md", currentFilePath: "/w/a.md", hasUnsavedChanges: true },
    });
    expect(screen.getByTitle("/w/a.md").textContent).toBe("a.md *");
    fireEvent.click(button("Export"));
    expect(screen.getAllByRole("menuitem").map((item) => item.textContent)).toEqual([
      "PDFExport as PDF",
      "DOCXExport as Word",
      "HTMLExport as HTML",
      "PPTXExport as PPT",
    ]);
    fireEvent.click(screen.getByText("Export as Word"));
    expect(exporter.mock.calls[0].slice(0, 4)).toEqual(["DOCX", "# a", "github", "a.md"]);
    expect(screen.queryByText("Export as PPT")).toBeNull();
  });

  it.each([
    ["preview", "Edit", "Switch to Edit"],
    ["edit", "Split", "Switch to Split"],
    ["split", "Read", "Switch to Preview"],
  ] as const)("labels the view-mode button for %s", (viewMode, label, title) => {
    renderToolbar({ doc: { currentDir: "/w" }, viewMode });
    expect(button("Edit mode").textContent).toBe(label);
    expect(button("Edit mode").title).toBe(title);
  });

  it("closes an open menu on a mouse-down outside it", () => {
    renderToolbar({ doc: { currentDir: "/w" } });
    fireEvent.click(button("Export"));
    expect(screen.getByText("Export as PDF")).toBeTruthy();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByText("Export as PDF")).toBeNull();
  });
});
