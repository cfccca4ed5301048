import { describe, expect, it } from "vitest";
import { fileReferences, highlightParts, renderAssistantText } from "./assistantText";

const html = (text: string) => {
  const segments = renderAssistantText(text);
  expect(segments.every((segment) => segment.kind === "html")).toBe(true);
  return segments.map((segment) => (segment.kind === "html" ? segment.html : "")).join("");
};
const link = (path: string, line: number, text: string) =>
  `<a class="ai-file-link" data-path="${path}" data-line="${line}" title="${text}">${text}</a>`;

describe("file reference pattern", () => {
  it.each([
    ["a range before a full stop", "See src/app.ts:42-50.", [{ path: "src/app.ts", line: 42, endLine: 50, text: "src/app.ts:42-50" }]],
    ["a single line", "at lib\\util.py:7 now", [{ path: "lib\\util.py", line: 7, endLine: null, text: "lib\\util.py:7" }]],
    ["a reference followed by a letter", "src/app.ts:42-50x", []],
    ["a reference inside a word", "xsrc/app.ts:4", [{ path: "xsrc/app.ts", line: 4, endLine: null, text: "xsrc/app.ts:4" }]],
    ["a reference after a backtick", "`a.md:3", []],
    ["a path without an extension", "Makefile:3", []],
    ["a time of day", "at 10:30", []],
  ])("%s", (_case, text, expected) => expect(fileReferences(text)).toEqual(expected));
});

describe("renderAssistantText", () => {
  it("links a file reference to its first line and shows the range", () => {
    expect(html("See src/app.ts:42-50.")).toBe("See " + link("src/app.ts", 42, "src/app.ts:42-50") + ".");
  });

  it("makes a reference in backticks inline code holding a link", () => {
    expect(html("open `a/b.md:3`")).toBe('open <code class="ai-inline-code">' + link("a/b.md", 3, "a/b.md:3") + "</code>");
  });

  it("turns bold and inline code into markup", () => {
    expect(html("**big** and `x < y`")).toBe('<strong>big</strong> and <code class="ai-inline-code">x &lt; y</code>');
  });

  it.each([
    ["a script tag", "<script>alert(1)</script>"],
    ["an image with a handler", '<img src=x onerror="alert(1)">'],
    ["markup inside bold", "**<b onclick=x>hi</b>**"],
    ["an attribute break-out through a reference", 'a.md:1" onmouseover="x'],
    ["entities", "&lt;i&gt; &amp;"],
  ])("shows %s as text", (_case, text) => {
    const element = document.createElement("div");
    element.innerHTML = html(text);
    expect(element.textContent).toBe(text.replaceAll("**", ""));
    expect(element.querySelector("script, img, b, i, [onmouseover], [onclick]")).toBeNull();
  });

  it.each([
    ["drops the language tag line", "```python\nprint(1)\n```", "print(1)\n"],
    ["keeps a one-line block whole", "```print(1)```", "print(1)"],
  ])("%s", (_case, text, code) => {
    expect(renderAssistantText(text)).toEqual([{ kind: "code", text: code }]);
  });

  it("splits text around fenced blocks, shortest match", () => {
    const segments = renderAssistantText("a\n```\nx\n```\nb ```y``` c");
    expect(segments.map((segment) => segment.kind)).toEqual(["html", "code", "html", "code", "html"]);
  });

  it("does not link references inside fenced blocks", () => {
    expect(renderAssistantText("```\nsrc/a.ts:1\n```")).toEqual([{ kind: "code", text: "src/a.ts:1\n" }]);
  });
});

describe("highlightParts", () => {
  it("marks every case-insensitive occurrence", () => {
    expect(highlightParts("Foo bar FOO", "foo")).toEqual([
      { text: "Foo", match: true },
      { text: " bar ", match: false },
      { text: "FOO", match: true },
    ]);
  });
});
