import { describe, expect, it } from "vitest";
import {
  FileKindTable,
  HighlightLanguageTable,
  documentText,
  extensionOf,
  fileKindOf,
  highlightLanguageOf,
  isTextKind,
  textContentOf,
} from "./fileKinds";

describe("file kinds", () => {
  it("holds every extension once", () => {
    expect(FileKindTable.size).toBe(62);
    expect(HighlightLanguageTable.size).toBe(46);
  });

  it.each([
    ["README", "", "unknown", undefined],
    ["Makefile", "", "unknown", undefined],
    ["notes.MD", "md", "markdown", undefined],
    [".env", "env", "code", "plaintext"],
    [".gitignore", "gitignore", "code", "plaintext"],
    ["archive.tar.gz", "gz", "unknown", undefined],
    ["book.xls", "xls", "xlsx", undefined],
    ["main.rs", "rs", "code", "rust"],
    ["page.html", "html", "html", "html"],
    ["build.gradle", "gradle", "code", "groovy"],
    ["log.txt", "txt", "text", "plaintext"],
    ["photo.JPEG", "jpeg", "image", undefined],
    ["a.b/c", "b/c", "unknown", undefined],
  ])("%s", (name, extension, kind, language) => {
    expect(extensionOf(name)).toBe(extension);
    expect(fileKindOf(name)).toBe(kind);
    expect(highlightLanguageOf(name)).toBe(language);
  });

  it("tells the text kinds", () => {
    const text = ["markdown", "text", "code", "html"] as const;
    const other = ["image", "pdf", "docx", "xlsx", "unknown"] as const;
    for (const kind of text) expect(isTextKind(kind)).toBe(true);
    for (const kind of other) expect(isTextKind(kind)).toBe(false);
  });

  it("builds text contents by kind", () => {
    expect(textContentOf("code", "x", "a.py")).toEqual({ type: "code", text: "x", language: "python" });
    expect(textContentOf("code", "x", "a.kts")).toEqual({ type: "code", text: "x", language: "plaintext" });
    expect(textContentOf("html", "x", "a.html")).toEqual({ type: "html", text: "x" });
    expect(textContentOf("unknown", "x", "README")).toEqual({ type: "text", text: "x" });
    expect(documentText({ type: "image", src: "asset://x" })).toBe("");
    expect(documentText({ type: "markdown", text: "# a" })).toBe("# a");
  });
});
