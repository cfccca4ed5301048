import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { MarkdownView } from "./MarkdownView";
import { WINDOWED_FROM_CHARS } from "./WindowedEditor";

const LARGE = "# Title\n\n" + "a line of the long text\n".repeat(Math.ceil(WINDOWED_FROM_CHARS / 24));

const nextFrame = () => act(() => new Promise((resolve) => requestAnimationFrame(() => resolve(undefined))));

// `replace` is filled with a way to give the view a text from elsewhere.
function Editing({ initial, edits, replace }: { initial: string; edits: string[]; replace?: { current: (text: string) => void } }) {
  const [text, setText] = useState(initial);
  if (replace) replace.current = setText;
  return (
    <MarkdownView
      text={text}
      themeId="github"
      editing
      viewMode="edit"
      currentFilePath="/docs/big.md"
      onEdit={(next) => {
        edits.push(next);
        setText(next);
      }}
    />
  );
}

function mount(initial: string) {
  const edits: string[] = [];
  const replace = { current: (_text: string) => {} };
  const view = render(<Editing initial={initial} edits={edits} replace={replace} />);
  const field = view.container.querySelector("textarea.md-editor") as HTMLTextAreaElement;
  return { ...view, edits, field, replace: (text: string) => act(() => replace.current(text)) };
}

afterEach(cleanup);

describe("the editing area of a large document", () => {
  it("holds a window of the text and sends every input up as the whole text", () => {
    const { field, edits } = mount(LARGE);
    expect(field.value.length).toBeLessThan(LARGE.length / 10);
    expect(LARGE.startsWith(field.value)).toBe(true);
    fireEvent.change(field, { target: { value: field.value.replace("Title", "Big title") } });
    expect(edits).toEqual([LARGE.replace("Title", "Big title")]);
  });

  // Its own edit coming back is not compared with what it holds; a text of
  // the same length from elsewhere still is.
  it("takes a text from elsewhere of the same length as the one it just sent", () => {
    const { field, edits, replace } = mount(LARGE);
    fireEvent.change(field, { target: { value: field.value.replace("Title", "Big title") } });
    expect(field.value.startsWith("# Big title")).toBe(true);
    replace(edits[0].replace("Big title", "BIG TITLE"));
    expect(field.value.startsWith("# BIG TITLE")).toBe(true);
  });

  it("keeps a small document in a field holding all of it", () => {
    const small = LARGE.slice(0, WINDOWED_FROM_CHARS - 1);
    expect(mount(small).field.value).toBe(small);
  });

  it("pairs a bracket around the selection in the whole text", () => {
    const { field, edits } = mount(LARGE);
    field.setSelectionRange(2, 7);
    fireEvent.keyDown(field, { key: "(" });
    expect(edits).toEqual([LARGE.replace("Title", "(Title)")]);
  });

  it("selects, formats and undoes on the whole text", async () => {
    const { field, edits, getByLabelText } = mount(LARGE);
    fireEvent.keyDown(field, { key: "a", ctrlKey: true });
    fireEvent.click(getByLabelText("mdToolbar.bold"));
    expect(edits.at(-1)).toBe(`**${LARGE}**`);
    await nextFrame();
    fireEvent.keyDown(field, { key: "z", ctrlKey: true });
    expect(edits.at(-1)).toBe(LARGE);
    fireEvent.keyDown(field, { key: "z", ctrlKey: true, shiftKey: true });
    expect(edits.at(-1)).toBe(`**${LARGE}**`);
  });

  // The window's own offset into the text places what is typed in it: a key
  // at its first or last character, deep in the text, is undone exactly.
  it("undoes a key typed at either edge of a window deep in the text", async () => {
    const text = LARGE + "the last line";
    const { field, edits } = mount(text);
    for (const fromEdge of [0, 1, -1, -0]) {
      fireEvent.keyDown(field, { key: "End", ctrlKey: true });
      await nextFrame();
      const shown = field.value;
      const start = text.length - shown.length;
      expect(start).toBeGreaterThan(0);
      expect(text.slice(start)).toBe(shown);
      const at = Object.is(fromEdge, -0) ? shown.length : fromEdge < 0 ? shown.length + fromEdge : fromEdge;
      const typed = text.slice(0, start + at) + "x" + text.slice(start + at);
      field.setSelectionRange(at, at);
      fireEvent.change(field, { target: { value: shown.slice(0, at) + "x" + shown.slice(at) } });
      expect(edits.at(-1)).toBe(typed);
      fireEvent.keyDown(field, { key: "z", ctrlKey: true });
      expect(edits.at(-1)).toBe(text);
      fireEvent.keyDown(field, { key: "z", ctrlKey: true, shiftKey: true });
      expect(edits.at(-1)).toBe(typed);
      fireEvent.keyDown(field, { key: "z", ctrlKey: true });
      expect(edits.at(-1)).toBe(text);
    }
  });

  it("copies a selection reaching past the window whole", () => {
    const { field } = mount(LARGE);
    fireEvent.keyDown(field, { key: "End", ctrlKey: true, shiftKey: true });
    const copied: Record<string, string> = {};
    fireEvent.copy(field, { clipboardData: { setData: (type: string, data: string) => (copied[type] = data) } });
    expect(copied["text/plain"]).toBe(LARGE);
  });
});
