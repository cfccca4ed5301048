import { afterEach, describe, expect, it } from "vitest";
import { buildHtmlDocument, collectThemeCss } from "./htmlExport";

afterEach(() => {
  document.head.innerHTML = "";
});

function addSheet(css: string) {
  const style = document.createElement("style");
  style.textContent = css;
  document.head.append(style);
}

describe("buildHtmlDocument", () => {
  it("makes a stand-alone page of the rendered document in the light themes", () => {
    const lines = buildHtmlDocument("# Title\n\nSome *text*", "github", "notes.md").split("\n");
    expect(lines.slice(0, 9)).toEqual([
      "<!DOCTYPE html>",
      '<html lang="zh-CN">',
      "<head>",
      '<meta charset="UTF-8">',
      '<meta name="viewport" content="width=device-width, initial-scale=1.0">',
      "<title>notes.md</title>",
      "<style>",
      ":root{--bg:#f8f8f7;--surface:#fff;--text:#1c1917;--text-2:#78716c;--text-3:#a8a29e;--border:#e7e5e4;--border-s:#ececea;--sidebar-bg:#f2f1ef;--color-accent:#2563eb;}",
      "",
    ]);
    expect(lines.slice(9, 18)).toEqual([
      'body{margin:0;padding:40px;background:var(--bg);color:var(--text);font-family:-apple-system,BlinkMacSystemFont,"Segoe UI",sans-serif;}',
      ".content{max-width:820px;margin:0 auto;}",
      "",
      "</style>",
      "</head>",
      "<body>",
      '<div class="content">',
      '<article class="md-body theme-github"><h1>Title</h1>',
      "<p>Some <em>text</em></p>",
    ]);
    const page = lines.join("\n");
    expect(page).toContain('<article class="md-body theme-github"><h1>Title</h1>');
    expect(page.endsWith("</article>\n</div>\n</body>\n</html>")).toBe(true);
  });

  it("marks the dark theme on the html element and carries its variables", () => {
    const lines = buildHtmlDocument("x", "dark", "n.md").split("\n");
    expect(lines[1]).toBe('<html lang="zh-CN" data-theme="dark">');
    expect(lines[8]).toMatch(/^\[data-theme="dark"\] \{ --bg:#1a1918;.*--color-accent:#60a5fa; \}$/);
  });

  it("escapes the file name in the title", () => {
    expect(buildHtmlDocument("x", "minimal", '<a & "b">.md')).toContain("<title>&lt;a &amp; &quot;b&quot;&gt;.md</title>");
  });
});

describe("collectThemeCss", () => {
  it("keeps the rules of the theme and of the code highlighter, in order", () => {
    addSheet(".md-body.theme-github h1 { color: red; } .md-body.theme-dark h1 { color: blue; } .hljs-keyword { color: green; } body { margin: 0; }");
    addSheet(".md-body.theme-github p { margin: 0px 0px 1em; }");
    const css = collectThemeCss("github");
    expect(css.split("\n")).toEqual([
      ".md-body.theme-github h1 { color: red; }",
      ".hljs-keyword { color: green; }",
      ".md-body.theme-github p { margin: 0px 0px 1em; }",
    ]);
    expect(buildHtmlDocument("x", "github", "n.md")).toContain(css);
  });
});
