import DOMPurify from "dompurify";
import { describe, expect, it, vi } from "vitest";
import { answerPieces, fileReferences, highlightParts, sanitize, TEXT_BLOCK_CHARS, textHtml } from "./assistantText";

const html = (text: string) => {
  const pieces = answerPieces(text);
  expect(pieces.every((piece) => piece.kind === "text")).toBe(true);
  return pieces.map((piece) => textHtml(piece.text)).join("");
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
    ["an address with a scheme and a port", "see http://127.0.0.1:18666/x", []],
    ["an address with a scheme and a file path", "https://example.com/src/app.ts:42", []],
    ["a file address", "file:///home/me/notes.md:3", []],
  ])("%s", (_case, text, expected) => expect(fileReferences(text)).toEqual(expected));
});

describe("answer text", () => {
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
    // unescaped, the link made of the reference would land inside the title attribute
    ["a reference inside an attribute of typed markup", '<b title="a.md:1" onmouseover="x">hi</b>'],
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
    expect(answerPieces(text)).toEqual([{ kind: "code", text: code }]);
  });

  it("splits text around fenced blocks, shortest match", () => {
    const pieces = answerPieces("a\n```\nx\n```\nb ```y``` c");
    expect(pieces.map((piece) => piece.kind)).toEqual(["text", "code", "text", "code", "text"]);
  });

  it("does not link references inside fenced blocks", () => {
    expect(answerPieces("```\nsrc/a.ts:1\n```")).toEqual([{ kind: "code", text: "src/a.ts:1\n" }]);
  });

  const blocks = (text: string) => answerPieces(text).map((piece) => piece.text);
  const line = "word ".repeat(60) + "\n";

  it("cuts long text into blocks after a line break, which stay the same as the answer grows", () => {
    const answer = line.repeat(200);
    const whole = blocks(answer);
    expect(whole.join("")).toBe(answer);
    expect(whole.length).toBeGreaterThan(10);
    expect(whole.slice(0, -1).every((block) => block.endsWith("\n") && block.length >= TEXT_BLOCK_CHARS)).toBe(true);
    for (const cut of [4321, 12_345, answer.length - 7]) {
      const early = blocks(answer.slice(0, cut));
      expect(early.slice(0, -1)).toEqual(whole.slice(0, early.length - 1));
    }
  });

  it("cuts a line without breaks at a bounded length, never inside a surrogate pair", () => {
    const answer = "x".repeat(4 * TEXT_BLOCK_CHARS - 1) + "😀".repeat(TEXT_BLOCK_CHARS);
    const pieces = blocks(answer);
    expect(pieces.join("")).toBe(answer);
    expect(pieces[0]).toBe("x".repeat(4 * TEXT_BLOCK_CHARS - 1) + "😀");
    expect(Math.max(...pieces.map((piece) => piece.length))).toBeLessThanOrEqual(4 * TEXT_BLOCK_CHARS + 1);
  });
});

describe("sanitize", () => {
  it("keeps the link's path and line and removes everything live", () => {
    const element = document.createElement("div");
    element.innerHTML = sanitize(
      '<a class="ai-file-link" data-path="a.md" data-line="3" data-x="1" onclick="x" href="javascript:alert(1)">a</a>' +
        '<img src=x onerror="y"><script>z</script><iframe src="data:text/html,x"></iframe>',
    );
    const anchor = element.querySelector("a")!;
    expect([anchor.dataset.path, anchor.dataset.line, anchor.dataset.x]).toEqual(["a.md", "3", undefined]);
    expect(anchor.getAttribute("onclick")).toBeNull();
    expect(anchor.getAttribute("href")).toBeNull();
    expect(element.querySelector("script, iframe, [onerror]")).toBeNull();
  });

  it("is applied to every text block, after escaping", () => {
    const spy = vi.spyOn(DOMPurify, "sanitize");
    try {
      for (const piece of answerPieces("a <b>\n```\nx\n```\nsee a.md:2")) if (piece.kind === "text") textHtml(piece.text);
      expect(spy.mock.calls.map(([html]) => html)).toEqual([
        "a &lt;b&gt;\n",
        '\nsee <a class="ai-file-link" data-path="a.md" data-line="2" title="a.md:2">a.md:2</a>',
      ]);
    } finally {
      spy.mockRestore();
    }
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
