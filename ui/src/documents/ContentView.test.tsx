import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost } from "../framework/testHost";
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

  it("offers only the exports while an earlier version is shown", () => {
    const { container, items } = mount({ isViewingHistory: true });
    fireEvent.contextMenu(container.firstElementChild!);
    expect(items()).toEqual(Array(4).fill("content.exportAs"));
  });

  it("leaves the right-click to the web view while editing", () => {
    const { container, items } = mount({ editing: true, viewMode: "edit" });
    fireEvent.contextMenu(container.firstElementChild!);
    expect(items()).toEqual([]);
  });

  it("previews an HTML page in a sandboxed frame from the host and closes the menu on Escape", async () => {
    const sent = installFakeHost(async () => ({ ok: true, value: "quirel-preview://localhost/1" }));
    const page = "<p>A paragraph long enough to be worth a preview.</p>";
    const { container, items, unmount } = mount({ content: { type: "html", text: page }, canExport: false });
    await waitFor(() => expect(container.querySelector("iframe")?.getAttribute("src")).toBe("quirel-preview://localhost/1"));
    expect(container.querySelector("iframe")?.getAttribute("sandbox")).toBe("allow-scripts");
    expect(sent[0]).toEqual({ cmd: "framework:preview_open", args: { html: page } });
    fireEvent.contextMenu(container.firstElementChild!);
    expect(items()).toEqual(["content.switchToEdit"]);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(items()).toEqual([]);
    unmount();
    await waitFor(() =>
      expect(sent.at(-1)).toEqual({ cmd: "framework:preview_close", args: { address: "quirel-preview://localhost/1" } }),
    );
    removeFakeHost();
  });
});
