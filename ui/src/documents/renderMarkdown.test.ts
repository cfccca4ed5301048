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
