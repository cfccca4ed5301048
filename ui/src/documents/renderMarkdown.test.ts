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
  ])("removes %s", (_, markdown, forbidden) => {
    expect(renderMarkdown(markdown)).not.toMatch(forbidden);
  });

  it("keeps image and link addresses as written", () => {
    const html = renderMarkdown("![pic](images/a.png) [doc](other.md)");
    expect(html).toContain('src="images/a.png"');
    expect(html).toContain('href="other.md"');
  });
});
