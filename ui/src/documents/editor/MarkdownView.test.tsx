import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost, type SentMessage } from "../../framework/testHost";
import { MarkdownView, type MarkdownViewProps } from "./MarkdownView";

// A clipboard image as the paste hands it over (jsdom's File cannot read itself).
const clipboardImage = (type: string, bytes: number[]) => ({ type, arrayBuffer: async () => new Uint8Array(bytes).buffer });

const nextFrame = () => act(() => new Promise((resolve) => requestAnimationFrame(() => resolve(undefined))));

// The view with the main window's part played by a state: edits come back as text.
function Harness(props: Omit<MarkdownViewProps, "text" | "onEdit"> & { initial: string; edits: string[] }) {
  const [text, setText] = useState(props.initial);
  return (
    <MarkdownView
      {...props}
      text={text}
      onEdit={(next) => {
        props.edits.push(next);
        setText(next);
      }}
    />
  );
}

function mount(viewMode: MarkdownViewProps["viewMode"], initial: string, currentFilePath = "/docs/note.md") {
  const edits: string[] = [];
  const view = render(
    <Harness initial={initial} edits={edits} themeId="github" editing={viewMode !== "preview"} viewMode={viewMode} currentFilePath={currentFilePath} />,
  );
  const textarea = view.container.querySelector("textarea");
  return { ...view, edits, textarea };
}

afterEach(() => {
  cleanup();
  removeFakeHost();
  vi.restoreAllMocks();
});

describe("MarkdownView", () => {
  it("shows the rendered document in preview, as the find root, without an editor", () => {
    const { container, textarea } = mount("preview", "# Title\n\nSome **bold**");
    const article = container.querySelector("article.md-body.theme-github")!;
    expect(article.querySelector("h1")?.textContent).toBe("Title");
    expect(article.hasAttribute("data-find-root")).toBe(true);
    expect(textarea).toBeNull();
    expect(container.querySelector(".md-toolbar")).toBeNull();
  });

  it("never shows a script, data or vbscript address as a live link", () => {
    const text = [
      "[a](javascript:alert(1)) [b](JavaScript:alert(1)) [c](data:text/html,<b>x</b>) [d](vbscript:x)",
      '<a href="javascript:alert(1)">e</a> <a href="data:text/html,x">f</a> [ok](https://x.test)',
    ].join("\n\n");
    const { container } = mount("preview", text);
    const hrefs = Array.from(container.querySelectorAll("a"), (a) => a.getAttribute("href"));
    expect(hrefs.filter((href) => href && !/^https:/.test(href))).toEqual([]);
    expect(hrefs).toContain("https://x.test");
  });

  it("edits with the toolbar above a focused editing area, every input going up whole", () => {
    const { container, textarea, edits } = mount("edit", "abc");
    expect(container.querySelector(".md-toolbar")).not.toBeNull();
    expect(document.activeElement).toBe(textarea);
    fireEvent.change(textarea!, { target: { value: "abcd" } });
    expect(edits).toEqual(["abcd"]);
  });

  it("wraps the selection in bold on Mod+B and selects the word again", async () => {
    const { textarea, edits } = mount("edit", "say hello now");
    textarea!.setSelectionRange(4, 9);
    const event = fireEvent.keyDown(textarea!, { key: "b", ctrlKey: true });
    expect(event).toBe(false);
    expect(edits).toEqual(["say **hello** now"]);
    await nextFrame();
    expect([textarea!.selectionStart, textarea!.selectionEnd]).toEqual([6, 11]);
  });

  it("leaves Mod+Shift+B and plain keys alone", () => {
    const { textarea, edits } = mount("edit", "x");
    expect(fireEvent.keyDown(textarea!, { key: "B", ctrlKey: true, shiftKey: true })).toBe(true);
    expect(fireEvent.keyDown(textarea!, { key: "a" })).toBe(true);
    expect(edits).toEqual([]);
  });

  it("writes a pasted JPEG beside the document and links it by its bare name", async () => {
    const sent: SentMessage[] = installFakeHost(async () => ({ ok: true, value: null }));
    vi.spyOn(Date, "now").mockReturnValue(1700000000123);
    const { textarea, edits } = mount("edit", "before after", "C:\\docs\\note.md");
    textarea!.setSelectionRange(7, 7);
    const image = clipboardImage("image/jpeg", [0xff, 0xd8, 0xff]);
    const items = [
      { type: "text/plain", getAsFile: () => null },
      { type: "image/jpeg", getAsFile: () => image },
    ];
    const event = fireEvent.paste(textarea!, { clipboardData: { items } });
    expect(event).toBe(false);
    await vi.waitFor(() => expect(edits).toHaveLength(1));
    expect(sent).toEqual([
      // The bytes ff d8 ff, as base64.
      { cmd: "write_file", args: { path: "C:/docs/paste-1700000000123.jpg", contents: "/9j/" } },
    ]);
    expect(edits[0]).toBe("before ![](paste-1700000000123.jpg)after");
  });

  it("swallows an image pasted into a document without a path, and logs a failed write", async () => {
    const sent = installFakeHost(async () => {
      throw new Error("Permission denied");
    });
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const image = clipboardImage("image/png", [1]);
    const items = [{ type: "image/png", getAsFile: () => image }];

    const unsaved = mount("edit", "text", "");
    expect(fireEvent.paste(unsaved.textarea!, { clipboardData: { items } })).toBe(false);
    unsaved.unmount();
    expect(sent).toEqual([]);

    const saved = mount("edit", "text");
    fireEvent.paste(saved.textarea!, { clipboardData: { items } });
    await vi.waitFor(() => expect(logged).toHaveBeenCalledWith("Paste image failed:", "Permission denied"));
    expect(saved.edits).toEqual([]);
  });

  it("keeps a paste without an image to the web view", () => {
    const { textarea } = mount("edit", "");
    const items = [{ type: "text/plain", getAsFile: () => null }];
    expect(fireEvent.paste(textarea!, { clipboardData: { items } })).toBe(true);
  });

  it("shows editor and preview side by side in split, scrolling them together", async () => {
    const { container } = mount("split", "# A\n\ntext");
    const editorPane = container.querySelector<HTMLElement>(".split-editor")!;
    const previewPane = container.querySelector<HTMLElement>(".split-preview")!;
    expect(editorPane.querySelector("textarea")).not.toBeNull();
    expect(previewPane.querySelector("article.md-body")).not.toBeNull();
    const metrics = (pane: HTMLElement, scrollHeight: number, clientHeight: number) => {
      Object.defineProperty(pane, "scrollHeight", { value: scrollHeight });
      Object.defineProperty(pane, "clientHeight", { value: clientHeight });
    };
    metrics(editorPane, 1100, 100);
    metrics(previewPane, 2100, 100);
    editorPane.scrollTop = 250;
    fireEvent.scroll(editorPane);
    await nextFrame();
    expect(previewPane.scrollTop).toBe(500);
    // The preview's own scroll event from being moved does not move the
    // editor, which the user goes on scrolling, back.
    editorPane.scrollTop = 260;
    fireEvent.scroll(previewPane);
    await nextFrame();
    expect(editorPane.scrollTop).toBe(260);
    // The user scrolling the preview leads in turn.
    previewPane.scrollTop = 1000;
    fireEvent.scroll(previewPane);
    await nextFrame();
    expect(editorPane.scrollTop).toBe(500);
  });

  it("re-creates its outer element when the view mode changes", () => {
    const edits: string[] = [];
    const props = { themeId: "dark", currentFilePath: "", initial: "x", edits };
    const { container, rerender } = render(<Harness {...props} editing viewMode="edit" />);
    const first = container.firstElementChild;
    rerender(<Harness {...props} editing viewMode="split" />);
    expect(container.firstElementChild).not.toBe(first);
    expect(document.activeElement).toBe(container.querySelector("textarea"));
  });

  it("keeps the typed text and the caret through edit, split and preview, and previews after a pause", () => {
    vi.useFakeTimers();
    try {
      const edits: string[] = [];
      const props = { themeId: "github", currentFilePath: "/d.md", initial: "# T\n\nbody", edits };
      const { container, rerender } = render(<Harness {...props} editing viewMode="edit" />);
      const field = () => container.querySelector("textarea")!;
      const type = (value: string, caret: number) => {
        fireEvent.change(field(), { target: { value } });
        field().setSelectionRange(caret, caret);
      };
      type("# T\n\nab body", 8);
      rerender(<Harness {...props} editing viewMode="split" />);
      expect([field().value, field().selectionStart]).toEqual(["# T\n\nab body", 8]);
      type("# T\n\nabcd body", 10);
      const preview = () => container.querySelector("article")!.textContent;
      expect(preview()).toContain("ab body");
      act(() => vi.advanceTimersByTime(1000));
      expect(preview()).toContain("abcd body");
      rerender(<Harness {...props} editing={false} viewMode="preview" />);
      rerender(<Harness {...props} editing viewMode="edit" />);
      expect([field().value, field().selectionStart]).toEqual(["# T\n\nabcd body", 10]);
      expect(edits).toEqual(["# T\n\nab body", "# T\n\nabcd body"]);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("MarkdownView with a large document", () => {
  // Paragraphs naming their file and number; 2600 of them are over the size that renders in one piece.
  const paragraphs = (name: string, count: number) =>
    Array.from({ length: count }, (_, i) => `Paragraph ${name}${i} ${"words ".repeat(12)}\n\n`).join("");
  const props = { themeId: "github", editing: false, viewMode: "preview" as const, onEdit: () => {} };
  const runSlices = () => act(() => vi.runAllTimers());

  it("paints the first section at once, appends the rest later and drops pending ones on a new file", { timeout: 30_000 }, () => {
    vi.useFakeTimers();
    try {
      const view = render(<MarkdownView {...props} text={paragraphs("a", 2600)} currentFilePath="/a.md" />);
      const article = view.container.querySelector("article")!;
      expect(article.firstElementChild?.textContent).toContain("Paragraph a0");
      expect(article.textContent).not.toContain("Paragraph a2599");
      expect(article.querySelectorAll(".md-section")).toHaveLength(0);

      runSlices();
      expect(article.querySelectorAll(".md-section").length).toBeGreaterThan(1);
      expect(article.textContent).toContain("Paragraph a2599");
      expect(article.querySelectorAll("p")).toHaveLength(2600);

      // An edit near the end keeps every paragraph once.
      const edited = paragraphs("a", 2600).replace("Paragraph a2599", "Paragraph changed");
      view.rerender(<MarkdownView {...props} text={edited} currentFilePath="/a.md" />);
      runSlices();
      expect(article.textContent).toContain("Paragraph changed");
      expect(article.querySelectorAll("p")).toHaveLength(2600);

      // A large file replaced by another before its slices ran leaves nothing of itself.
      view.rerender(<MarkdownView {...props} text={paragraphs("c", 2600)} currentFilePath="/c.md" />);
      view.rerender(<MarkdownView {...props} text={paragraphs("b", 10)} currentFilePath="/b.md" />);
      runSlices();
      expect(article.textContent).not.toMatch(/Paragraph [ac]/);
      expect(article.querySelectorAll("p")).toHaveLength(10);
    } finally {
      vi.useRealTimers();
    }
  });

  it("holds the rest back while another document is being opened, and goes on after", { timeout: 30_000 }, () => {
    vi.useFakeTimers();
    try {
      const text = paragraphs("a", 2600);
      const view = render(<MarkdownView {...props} text={text} currentFilePath="/a.md" paused />);
      const article = view.container.querySelector("article")!;
      runSlices();
      expect(article.querySelectorAll(".md-section")).toHaveLength(0);
      expect(article.textContent).toContain("Paragraph a0");

      view.rerender(<MarkdownView {...props} text={text} currentFilePath="/a.md" />);
      runSlices();
      expect(article.querySelectorAll("p")).toHaveLength(2600);
      const sections = [...article.querySelectorAll(".md-section")];

      // Paused and resumed again, what was rendered stays as it is.
      view.rerender(<MarkdownView {...props} text={text} currentFilePath="/a.md" paused />);
      view.rerender(<MarkdownView {...props} text={text} currentFilePath="/a.md" />);
      runSlices();
      expect([...article.querySelectorAll(".md-section")]).toEqual(sections);
    } finally {
      vi.useRealTimers();
    }
  });
});
