import { describe, expect, it } from "vitest";
import { autoPairEdit, editorKeyEdit, type KeyPress } from "./editorKeys";
import { field, show } from "./fieldNotation.test-util";

const press = (key: string, modifiers: Partial<KeyPress> = {}): KeyPress => ({
  key,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  ...modifiers,
});

describe("automatic pairs", () => {
  it.each([
    ["( wraps a selected word and keeps it selected", "say «hi»!", "(", "say («hi»)!"],
    ["[ without a selection puts the caret between the pair", "a‸b", "[", "a[‸]b"],
    ["{", "‸", "{", "{‸}"],
    ["a closing quote where the same quote stands steps over it", 'say "hi‸"', '"', 'say "hi"‸'],
    ["a quote after a space opens a pair", "say ‸", '"', 'say "‸"'],
    ["an apostrophe after a letter is typed alone", "it‸", "'", null],
    ["a quote after a digit is typed alone", "5‸", '"', null],
    ["a quote after a non-Latin letter is typed alone", "é‸", "'", null],
    ["a quote around a selection after a letter still wraps", "a«b»", "'", "a'«b»'"],
    ["grave accent around a selection", "«code»", "`", "`«code»`"],
    [") before a ) only moves past it", "(a‸)", ")", "(a)‸"],
    ["] before a ] only moves past it", "[a‸]", "]", "[a]‸"],
    [") before another character is typed normally", "(a‸x", ")", null],
    [") with a selection is typed normally", "(«a»)", ")", null],
    ["Backspace between ( and ) deletes both", "f(‸)", "Backspace", "f‸"],
    ["Backspace between quotes deletes both", '"‸"', "Backspace", "‸"],
    ["Backspace between ( and x is left to the field", "(‸x", "Backspace", null],
    ["Backspace at the start is left to the field", "‸()", "Backspace", null],
    ["Backspace with a selection is left to the field", "«()»", "Backspace", null],
    ["other keys are left to the field", "a‸", "a", null],
  ])("%s", (_, before, key, after) => {
    expect(show(autoPairEdit(field(before), press(key)))).toBe(after);
  });

  it("types prose as written, key by key", () => {
    let state = field("‸");
    for (const key of `it's ok, say "hi" now f(a) g(b) h(c)`) {
      const edit = autoPairEdit(state, press(key));
      const { value, selectionStart: at } = state;
      state = edit
        ? { value: edit.text, selectionStart: edit.selectionStart, selectionEnd: edit.selectionEnd }
        : { value: value.slice(0, at) + key + value.slice(at), selectionStart: at + 1, selectionEnd: at + 1 };
    }
    expect(state.value).toBe(`it's ok, say "hi" now f(a) g(b) h(c)`);
  });

  it("indents with Tab: a tab at the caret, one before each line of a selection, Shift+Tab left alone", () => {
    expect(show(editorKeyEdit(field("a‸b"), press("Tab")))).toBe("a\t‸b");
    expect(show(editorKeyEdit(field("x\n«a\nb»"), press("Tab")))).toBe("x\n\t«a\n\tb»");
    expect(editorKeyEdit(field("a‸"), press("Tab", { shiftKey: true }))).toBeNull();
  });

  it("does nothing while Command or Control is held", () => {
    expect(autoPairEdit(field("a‸"), press("(", { ctrlKey: true }))).toBeNull();
    expect(autoPairEdit(field("a‸"), press("(", { metaKey: true }))).toBeNull();
  });
});

describe("editor shortcuts", () => {
  it.each([
    ["Mod+B bolds the selection", "«w»", press("b", { ctrlKey: true }), "**«w»**"],
    ["Cmd+I italicises the selection", "«w»", press("i", { metaKey: true }), "*«w»*"],
    ["Mod+Shift+X strikes through", "«w»", press("X", { ctrlKey: true, shiftKey: true }), "~~«w»~~"],
    ["Mod+Shift+x (lower-case key) strikes through", "«w»", press("x", { ctrlKey: true, shiftKey: true }), "~~«w»~~"],
    ["Mod+K links the selection", "see «docs» now", press("k", { ctrlKey: true }), "see [docs](url)‸ now"],
    ["Mod+K with nothing selected inserts a placeholder link", "‸", press("k", { ctrlKey: true }), "[text](url)‸"],
    ["Mod+X without Shift stays a cut", "«w»", press("x", { ctrlKey: true }), null],
    ["Mod+Shift+B is not bold", "«w»", press("B", { ctrlKey: true, shiftKey: true }), null],
    ["Mod+Shift+K is not a link", "«w»", press("K", { ctrlKey: true, shiftKey: true }), null],
    ["Mod+E is left to the main window", "«w»", press("e", { ctrlKey: true }), null],
    ["B without Mod is typed", "‸", press("b"), null],
  ])("%s", (_, before, keyPress, after) => {
    expect(show(editorKeyEdit(field(before), keyPress))).toBe(after);
  });
});
