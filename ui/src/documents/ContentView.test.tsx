import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ContentView, type ContentViewProps } from "./ContentView";

afterEach(cleanup);

function mount(props: Partial<ContentViewProps>) {
  const handlers = { onEdit: vi.fn(), onExport: vi.fn(), onToggleEdit: vi.fn() };
  const view = render(
    <ContentView
      content={{ type: "markdown", text: "#Title" }}
      themeId="github"
      editing={false}
      viewMode="preview"
      canExport
      canEdit
      isReadOnly={false}
      currentFilePath="/w/a.md"
      {...handlers}
      {...props}
    />,
  );
  const items = () => [...document.querySelectorAll(".ctx-menu-item")].map((item) => item.textContent);
  return { ...view, ...handlers, items };
}

describe("ContentView", () => {
  it("offers editing, formatting and the exports in reading mode", () => {
    const { container, items, onEdit, onExport } = mount({});
    fireEvent.contextMenu(container.firstElementChild!);
    expect(items()).toEqual([
      "content.switchToEdit",
      "content.formatMd",
      "content.exportAs",
      "content.exportAs",
      "content.exportAs",
      "content.exportAs",
    ]);
    fireEvent.click(screen.getByText("content.formatMd"));
    expect(onEdit).toHaveBeenCalledWith("# Title\n");
    expect(items()).toEqual([]);
    fireEvent.contextMenu(container.firstElementChild!);
    fireEvent.click(screen.getAllByText("content.exportAs")[1]);
    expect(onExport).toHaveBeenCalledWith("DOCX");
  });

  it("offers a read-only dropped document no switch to editing", () => {
    const { container, items } = mount({ isReadOnly: true, currentFilePath: "" });
    fireEvent.contextMenu(container.firstElementChild!);
    expect(items()).not.toContain("content.switchToEdit");
    expect(items()).toContain("content.formatMd");
  });

  it("leaves the right-click to the web view while editing", () => {
    const { container, items } = mount({ editing: true, viewMode: "edit" });
    fireEvent.contextMenu(container.firstElementChild!);
    expect(items()).toEqual([]);
  });

  it("previews an HTML page in a sandboxed frame and closes the menu on Escape", () => {
    // jsdom has no object addresses.
    URL.createObjectURL = () => "blob:quirel://localhost/1";
    URL.revokeObjectURL = () => {};
    const page = "<p>A paragraph long enough to be worth a preview.</p>";
    const { container, items } = mount({ content: { type: "html", text: page }, canExport: false });
    expect(container.querySelector("iframe")?.getAttribute("sandbox")).toBe("allow-scripts");
    fireEvent.contextMenu(container.firstElementChild!);
    expect(items()).toEqual(["content.switchToEdit"]);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(items()).toEqual([]);
  });
});
