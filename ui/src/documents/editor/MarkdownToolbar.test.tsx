import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createRef } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost, type SentMessage } from "../../framework/testHost";
import { MarkdownToolbar } from "./MarkdownToolbar";

const nextFrame = () => act(() => new Promise((resolve) => requestAnimationFrame(() => resolve(undefined))));

// The toolbar over a real editing area whose text follows each edit.
function mount(value: string, start: number, end = start, currentFilePath = "/docs/a.md") {
  const textareaRef = createRef<HTMLTextAreaElement>();
  const edits: string[] = [];
  const onEdit = (text: string) => {
    edits.push(text);
    textareaRef.current!.value = text;
  };
  render(
    <>
      <MarkdownToolbar textareaRef={textareaRef} onEdit={onEdit} currentFilePath={currentFilePath} />
      <textarea ref={textareaRef} defaultValue={value} />
    </>,
  );
  textareaRef.current!.setSelectionRange(start, end);
  const field = textareaRef.current!;
  return { edits, field, selected: () => field.value.slice(field.selectionStart, field.selectionEnd) };
}

const button = (key: string) => screen.getByLabelText(key);

afterEach(() => {
  cleanup();
  removeFakeHost();
  vi.restoreAllMocks();
});

describe("MarkdownToolbar", () => {
  it("bold with nothing selected inserts a selected placeholder, and again removes the markers", async () => {
    const { edits, selected } = mount("ab", 1);
    fireEvent.click(button("mdToolbar.bold"));
    expect(edits).toEqual(["a**text**b"]);
    await nextFrame();
    expect(selected()).toBe("text");
    fireEvent.click(button("mdToolbar.bold"));
    expect(edits.at(-1)).toBe("atextb");
  });

  it.each([
    ["mdToolbar.italic", "*w*"],
    ["mdToolbar.strikethrough", "~~w~~"],
    ["mdToolbar.code", "`w`"],
    ["mdToolbar.ul", "- w"],
    ["mdToolbar.ol", "1. w"],
    ["mdToolbar.quote", "> w"],
    ["mdToolbar.codeBlock", "```\nw\n```"],
    ["mdToolbar.hr", "\n---\n\n"],
  ])("%s acts on the selection", (key, result) => {
    const { edits } = mount("w", 0, 1);
    fireEvent.click(button(key));
    expect(edits).toEqual([result]);
  });

  it("applies a heading level from the menu and closes it", () => {
    const { edits } = mount("# Title", 3);
    fireEvent.click(button("mdToolbar.heading"));
    const entries = screen.getAllByRole("button").filter((b) => b.classList.contains("md-toolbar-dropdown-item"));
    expect(entries.map((e) => [e.textContent, e.style.fontSize])).toEqual([
      ["# Heading 1", "14.5px"],
      ["## Heading 2", "13px"],
      ["### Heading 3", "11.5px"],
    ]);
    fireEvent.click(entries[1]);
    expect(edits).toEqual(["## Title"]);
    expect(document.querySelector(".md-toolbar-dropdown")).toBeNull();
  });

  it("builds a table from the hovered grid cell", () => {
    const { edits } = mount("", 0);
    fireEvent.click(button("mdToolbar.table"));
    const cell = document.querySelector('.table-builder-cell[data-column="3"][data-row="2"]')!;
    fireEvent.mouseEnter(cell);
    expect(document.querySelectorAll(".table-builder-cell.active")).toHaveLength(6);
    expect(document.querySelector(".table-builder-label")!.textContent).toBe("mdToolbar.tableSize");
    fireEvent.click(cell);
    expect(edits).toEqual(["\n| Header 1 | Header 2 | Header 3 |\n| --- | --- | --- |\n|     |     |     |\n"]);
    expect(document.querySelector(".table-builder")).toBeNull();
  });

  it("closes the table builder on a press outside it, and its button toggles it", () => {
    mount("", 0);
    fireEvent.click(button("mdToolbar.table"));
    fireEvent.mouseDown(document.body);
    expect(document.querySelector(".table-builder")).toBeNull();
    fireEvent.click(button("mdToolbar.table"));
    fireEvent.mouseDown(button("mdToolbar.table"));
    fireEvent.click(button("mdToolbar.table"));
    expect(document.querySelector(".table-builder")).toBeNull();
  });

  it("inserts a link from the dialog seeded with the selection, refusing script and data addresses", () => {
    const { edits } = mount("see docs", 4, 8);
    fireEvent.click(button("mdToolbar.link"));
    const [address, text] = Array.from(document.querySelectorAll<HTMLInputElement>(".link-dialog input"));
    expect(document.activeElement).toBe(address);
    expect(text.value).toBe("docs");
    for (const refused of ["javascript:alert(1)", "  Data:text/html,x", "VBScript:x", "   "]) {
      fireEvent.change(address, { target: { value: refused } });
      fireEvent.keyDown(address, { key: "Enter" });
    }
    expect(edits).toEqual([]);
    expect(document.querySelector(".link-dialog")).not.toBeNull();
    fireEvent.change(address, { target: { value: " https://x.test " } });
    fireEvent.click(screen.getByText("mdToolbar.insert"));
    expect(edits).toEqual(["see [docs](https://x.test)"]);
    expect(document.querySelector(".link-dialog")).toBeNull();
  });

  it("uses the address as the text of a link without display text; Escape closes the dialog", () => {
    const { edits } = mount("", 0);
    fireEvent.click(button("mdToolbar.link"));
    const [address] = Array.from(document.querySelectorAll<HTMLInputElement>(".link-dialog input"));
    fireEvent.change(address, { target: { value: "other.md" } });
    fireEvent.keyDown(address, { key: "Enter" });
    expect(edits).toEqual(["[other.md](other.md)"]);
    fireEvent.click(button("mdToolbar.link"));
    fireEvent.keyDown(document.querySelector(".link-dialog input")!, { key: "Escape" });
    expect(document.querySelector(".link-dialog")).toBeNull();
  });

  it("asks to save first before inserting an image into a document without a path", () => {
    const alerted = vi.spyOn(window, "alert").mockImplementation(() => {});
    const sent = installFakeHost(async () => ({ ok: true, value: null }));
    mount("", 0, 0, "");
    fireEvent.click(button("mdToolbar.image"));
    expect(alerted).toHaveBeenCalledWith("mdToolbar.saveFirst");
    expect(sent).toEqual([]);
  });

  it("copies a chosen image next to the document and links the copy's name", async () => {
    const sent: SentMessage[] = installFakeHost(async ({ cmd }) =>
      cmd === "framework:dialog_open" ? { ok: true, value: "/pics/cat.png" } : { ok: true, value: "cat-1.png" },
    );
    const { edits } = mount("x y", 1, 1, "/docs/notes/a.md");
    fireEvent.click(button("mdToolbar.image"));
    await vi.waitFor(() => expect(edits).toEqual(["x![](cat-1.png) y"]));
    expect(sent[1]).toEqual({ cmd: "copy_file_to_dir", args: { src: "/pics/cat.png", destDir: "/docs/notes" } });
  });

  it("logs a failed image copy and leaves the text alone", async () => {
    installFakeHost(async ({ cmd }) => {
      if (cmd === "framework:dialog_open") return { ok: true, value: "/pics/cat.png" };
      throw new Error("Copy failed: disk full");
    });
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const { edits } = mount("x", 1);
    fireEvent.click(button("mdToolbar.image"));
    await vi.waitFor(() => expect(logged).toHaveBeenCalledWith("Image insert failed:", "Copy failed: disk full"));
    expect(edits).toEqual([]);
  });
});
