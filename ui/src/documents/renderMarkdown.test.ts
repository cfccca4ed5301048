import { describe, expect, it } from "vitest";
import { renderMarkdown } from "./renderMarkdown";

describe("renderMarkdown", () => {
  it.each([
    ["a known language is highlighted", "```rust\nfn main() {}\n```", /<pre class="hljs"><code><span class="hljs-keyword">fn<\/span>/],
    ["an unknown language is escaped", '```nosuchlang\na < b && "c"\n```', /<pre class="hljs"><code>a &lt; b &amp;&amp; "c"\n<\/code><\/pre>/],
    ["a block without language is escaped", "```\n<i>x</i>\n```", /<code>&lt;i&gt;x&lt;\/i&gt;/],
    ["a bare address becomes a link", "see https://example.org now", /<a href="https:\/\/example.org">https:\/\/example.org<\/a>/],
    ["straight quotes turn typographic", 'say "hi"', /say “hi”/],
    ["raw bold survives", "a <b>bold</b> word", /<b>bold<\/b>/],
  ])("%s", (_, markdown, expected) => {
    expect(renderMarkdown(markdown)).toMatch(expected);
  });

  it.each([
    ["a script block", "<script>window.hacked = 1</script>\n\ntext", /<script|hacked/],
    ["an event attribute", '<img src="x.png" onerror="alert(1)">', /onerror|alert/],
    ["a javascript: link", "[click](javascript:alert(1))\n\n<a href=\"javascript:alert(2)\">x</a>", /href="javascript:/],
    ["an iframe", '<iframe src="https://example.org"></iframe>', /<iframe/],
    ["a style element", "<style>body { display: none }</style>\n\ntext", /<style|display: none/],
    ["a style element inside SVG", "<svg><style>* { color: red }</style></svg>", /<style|color: red/],
    [
      "a form and its controls",
      '<form action="https://example.org/steal"><input name="q"><select><option>a</option></select><button>Send</button></form>',
      /<form|<input|<select|<option|<button|steal/,
    ],
  ])("removes %s", (_, markdown, forbidden) => {
    expect(renderMarkdown(markdown)).not.toMatch(forbidden);
  });

  it.each([
    ["an SVG-only tag in a list line", "## 2.0\n\n- Support the <pattern> element in fills\n- Fix <clipPath> bounds\n- Faster export\n\n## 1.9\n\n- Older entry", "<pattern>"],
    ["an SVG-only tag alone on a line", "<pattern>\n\n# Later heading\n\nA paragraph with **bold** text.\n\n- Older entry", "<pattern>"],
    ["a MathML-only tag in prose", "Wrap it in <mfrac> and go on.\n\n- Older entry", "<mfrac>"],
    ["a title tag in prose", "Set the <title> of the page.\n\n# Later heading\n\n- Older entry", "<title>"],
    ["a text area in prose", "Type into a <textarea> here.\n\n- Older entry", "<textarea>"],
    [
      "a changelog naming style and script",
      "## 2.1\n\n- Fix <style> parsing in SVG files\n- Drop <script> tags from exports\n- Faster export\n\n## 2.0\n\n- Older entry",
      "<style>",
    ],
    ["a frame tag in prose", "Never put an <iframe> here.\n\n# Later heading\n\n- Older entry", "<iframe>"],
    ["a template tag in prose", "- The <template> element holds markup\n- Older entry", "<template>"],
    ["a noscript tag in prose", "A <noscript> fallback helps.\n\n- Older entry", "<noscript>"],
  ])("keeps the text after %s, the tag shown as text", (_, markdown, tag) => {
    const article = document.createElement("article");
    article.innerHTML = renderMarkdown(markdown);
    expect(article.textContent).toContain(tag);
    expect(article.textContent).toContain("Older entry");
    for (const words of markdown.replace(/<\/?\w+>/g, "\n").split(/[\n#*-]+/).map((part) => part.trim()).filter(Boolean)) {
      expect(article.textContent).toContain(words);
    }
    expect(article.querySelector("li")?.textContent).toBeTruthy();
  });

  it("reads what follows an unclosed refused element as markup, sanitised as ever", () => {
    const html = renderMarkdown('Fix <script> handling\n\n<img src="x.png" onerror="alert(1)">\n\n<style>p { color: red }</style>\n\n<b>kept</b>\n\nSee <style> below.');
    expect(html).toContain("&lt;script&gt;");
    expect(html).toContain('<img src="x.png">');
    expect(html).not.toMatch(/onerror|color: red|<script|<style/);
    expect(html).toContain("kept");
    expect(html).toContain("See &lt;style&gt; below.");
  });

  it("keeps inline SVG and strips what the refused element held as markup", () => {
    expect(renderMarkdown('<svg><defs><pattern id="p"></pattern></defs></svg>')).toMatch(/<pattern id="p">/);
    const html = renderMarkdown('<pattern><img src="x.png" onerror="alert(1)"></pattern>\n\n<title><img src=y onerror=alert(2)></title>');
    expect(html).toContain('<img src="x.png">');
    expect(html).toContain('<img src="y">');
    expect(html).not.toMatch(/onerror|<pattern|<title>[^<]/);
  });

  it("keeps image and link addresses as written", () => {
    const html = renderMarkdown("![pic](images/a.png) [doc](other.md)");
    expect(html).toContain('src="images/a.png"');
    expect(html).toContain('href="other.md"');
  });

  it.each([
    ["a relative path", "![](sunset.png)", "/notes/trip/sunset.png"],
    ["a path below the folder", "![a](./img/a.png)", "/notes/trip/img/a.png"],
    ["a path above the folder", "![a](../shared/b%20c.png)", "/notes/shared/b c.png"],
    ["an absolute path", "![a](/srv/pics/x.png)", "/srv/pics/x.png"],
    ["a raw image tag", '<img src="raw.png">', "/notes/trip/raw.png"],
  ])("shows %s of a document through the asset protocol from its folder", (_, markdown, path) => {
    const html = renderMarkdown(markdown, "/notes/trip/day one.md");
    expect(html).toContain(`src="asset://localhost/${encodeURIComponent(path)}"`);
  });

  it("keeps remote and inline images and every link as written for a document", () => {
    const html = renderMarkdown(
      "![r](https://example.org/a.png) ![d](data:image/png;base64,AAAA) [doc](other.md) ![x](x.png)",
      "/notes/a.md",
    );
    expect(html).toContain('src="https://example.org/a.png"');
    expect(html).toContain('src="data:image/png;base64,AAAA"');
    expect(html).toContain('href="other.md"');
    // The hook is gone afterwards: a render without a document keeps paths.
    expect(renderMarkdown("![x](x.png)")).toContain('src="x.png"');
  });
});
