import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ConflictDialog } from "./ConflictDialog";
import { NEW_FILE_TEMPLATES, newEntryOf } from "./newEntry";
import { NewFileDialog } from "./NewFileDialog";

afterEach(cleanup);

describe("new entries", () => {
  const markdown = NEW_FILE_TEMPLATES[1];
  it.each([
    ["file", "notes", markdown, { name: "notes.md", content: "# New Document\n\n" }],
    ["file", " data.csv ", markdown, { name: "data.csv", content: "# New Document\n\n" }],
    ["file", "page", NEW_FILE_TEMPLATES[3], { name: "page.html", content: NEW_FILE_TEMPLATES[3].content }],
    ["file", "   ", markdown, null],
    ["folder", "a.b", markdown, { name: "a.b" }],
  ] as const)("%s named %j", (type, typed, template, expected) => {
    expect(newEntryOf(type, typed, template)).toEqual(expected);
  });

  it("confirms with Enter, keeps the dialog open for a blank name, and offers no templates for folders", () => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    const { rerender } = render(<NewFileDialog type="file" onConfirm={onConfirm} onCancel={onCancel} />);
    const field = screen.getByPlaceholderText("newFile.placeholder.file");
    expect(document.activeElement).toBe(field);
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onConfirm).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText("JSON"));
    fireEvent.change(field, { target: { value: "conf" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onConfirm).toHaveBeenCalledWith("conf.json", "{\n  \n}\n");
    fireEvent.keyDown(field, { key: "Escape" });
    expect(onCancel).toHaveBeenCalled();
    rerender(<NewFileDialog type="folder" onConfirm={onConfirm} onCancel={onCancel} />);
    expect(document.querySelectorAll(".new-file-tpl-btn")).toHaveLength(0);
  });
});

describe("ConflictDialog", () => {
  it.each([
    ["conflict.keepMine", ["keep", "dismiss"]],
    ["conflict.acceptExternal", ["accept", "dismiss"]],
    ["conflict.later", ["dismiss"]],
  ])("%s", (label, expected) => {
    const calls: string[] = [];
    render(
      <ConflictDialog
        fileName="a.md"
        onKeepMine={() => calls.push("keep")}
        onAcceptExternal={() => calls.push("accept")}
        onDismiss={() => calls.push("dismiss")}
      />,
    );
    fireEvent.click(screen.getByText(label));
    expect(calls).toEqual(expected);
  });
});
