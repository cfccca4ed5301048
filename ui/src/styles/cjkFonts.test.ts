import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const declared = { count: 0 };

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

// Each case starts with a page that has not read the declarations yet.
async function watch(): Promise<void> {
  vi.resetModules();
  declared.count = 0;
  vi.doMock("./cjkFonts.css", () => {
    declared.count++;
    return {};
  });
  const { loadCjkFontsWhenShown } = await import("./cjkFonts");
  loadCjkFontsWhenShown();
}

function append(text: string): Text {
  const element = document.createElement("p");
  element.append(text);
  document.body.append(element);
  return element.firstChild as Text;
}

function type(text: string): void {
  const field = document.createElement("textarea");
  document.body.append(field);
  field.value = text;
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

describe("the CJK face's declarations", () => {
  beforeEach(() => document.body.replaceChildren());
  afterEach(() => document.body.replaceChildren());

  it("are read at once when the page already shows CJK text", async () => {
    append("文件");
    await watch();
    await vi.waitFor(() => expect(declared.count).toBe(1));
  });

  it.each([
    ["Chinese added to the page", () => append("打开文件夹")],
    ["Japanese kana", () => append("ファイル")],
    ["Korean", () => append("파일")],
    ["full-width punctuation", () => append("Notes（draft）")],
    ["CJK deep in an added subtree", () => {
      const list = document.createElement("ul");
      list.innerHTML = "<li>notes.md</li><li><span>笔记.md</span></li>";
      document.body.append(list);
    }],
    ["a text that changes to CJK", async () => {
      const text = append("Loading");
      await settle();
      text.data = "加载中";
    }],
    ["CJK typed into a field", () => type("你好")],
  ])("are read once %s", async (_, show) => {
    await watch();
    await show();
    await vi.waitFor(() => expect(declared.count).toBe(1));
    append("再一次");
    type("再一次");
    await settle();
    expect(declared.count).toBe(1);
  });

  it.each([
    ["the interface's Latin text and symbols", () => append("Open a folder ⋯ ⓘ ↑ → ✕ ▾ ▶ ▼ ▲ ■ ● ⚠ ⌘ ⇧ ↔ — « » …")],
    ["accented Latin and Cyrillic", () => append("Café Ñandú Привет")],
    ["Latin typed into a field", () => type("hello ⋯")],
  ])("are not read for %s", async (_, show) => {
    await watch();
    show();
    await settle();
    expect(declared.count).toBe(0);
  });
});
