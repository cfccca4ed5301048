import JSZip from "jszip";
import { describe, expect, it } from "vitest";
import { renderMarkdown } from "../renderMarkdown";
import { buildWordDocument } from "./wordExport";

// The paragraphs of a produced document, as XML strings.
async function paragraphs(markdown: string): Promise<{ xml: string; text: string }[]> {
  const zip = await JSZip.loadAsync(await buildWordDocument(renderMarkdown(markdown), "doc"));
  const body = await zip.file("word/document.xml")!.async("string");
  return Array.from(body.matchAll(/<w:p>.*?<\/w:p>|<w:p\/>/gs), ([xml]) => ({
    xml,
    text: Array.from(xml.matchAll(/<w:t[^>]*>([^<]*)<\/w:t>/g), (m) => m[1]).join(""),
  }));
}

describe("Word export", () => {
  it("maps headings to heading styles and formats runs", async () => {
    const [h1, h2, h3, h4, p] = await paragraphs("# One\n## Two\n### Three\n#### Four\n\nA **bold** *it* `code` [link](https://x.test)");
    expect(h1.xml).toContain('<w:pStyle w:val="Heading1"/>');
    expect(h2.xml).toContain('<w:pStyle w:val="Heading2"/>');
    expect(h3.xml).toContain('<w:pStyle w:val="Heading3"/>');
    expect(h4.xml).not.toContain("w:pStyle");
    expect(h4.text).toBe("Four");
    expect(p.text).toBe("A bold it code link");
    const run = (text: string) => p.xml.match(new RegExp(`<w:r>(?:(?!<w:r>).)*?>${text}</w:t></w:r>`, "s"))![0];
    expect(run("bold")).toContain("<w:b/>");
    expect(run("it")).toContain("<w:i/>");
    expect(run("code")).toMatch(/w:ascii="Courier New".*<w:sz w:val="20"\/>/s);
    expect(run("link")).toMatch(/<w:color w:val="2563EB"\/>.*<w:u w:val="single"\/>/s);
  });

  it("marks bulleted items, leaves ordered items bare and gives nested items their own paragraph", async () => {
    const items = await paragraphs("- one\n  - nested\n\n1. first\n2. second");
    expect(items.map((p) => p.text.trim())).toEqual(["• one", "• nested", "first", "second"]);
    expect(items.every((p) => p.xml.includes('<w:ind w:left="720"/>'))).toBe(true);
  });

  it.each([
    ["a quote", "> intro\n>\n> - one\n> - two\n>\n> 1. first\n>\n> outro", ["intro", "• one", "• two", "first", "outro"]],
    ["a quote in a quote", "> > - deep\n> > - deeper", ["• deep", "• deeper"]],
    ["a raw block", "<div>\n\nbefore\n\n- inside\n\n</div>", ["before", "• inside"]],
  ])("keeps every list item inside %s", async (_, markdown, texts) => {
    const found = await paragraphs(markdown);
    expect(found.map((p) => p.text.trim())).toEqual(texts);
  });

  it("gives every line of a code block a shaded paragraph", async () => {
    const lines = await paragraphs("```\na\nb\nc\n```");
    expect(lines.map((p) => p.text)).toEqual(["a", "b", "c", " "]);
    expect(lines.every((p) => p.xml.includes('w:fill="F5F5F4"'))).toBe(true);
  });

  it("maps quotes, rules and tables", async () => {
    const [quote, rule, header, row] = await paragraphs("> quoted\n\n---\n\n| a | b |\n|---|---|\n| 1 | 2 |");
    expect(quote.text.trim()).toBe("quoted");
    expect(quote.xml).toMatch(/<w:left w:val="single" w:color="2563EB" w:sz="6"\/>/);
    expect(quote.xml).toContain('<w:ind w:left="720"/>');
    expect(rule.text).toBe("");
    expect(rule.xml).toMatch(/<w:bottom w:val="single" w:color="D6D3D1" w:sz="1"\/>/);
    expect([header.text, row.text]).toEqual(["a  |  b", "1  |  2"]);
  });

  it("carries the title and leaves images out", async () => {
    const zip = await JSZip.loadAsync(await buildWordDocument(renderMarkdown("![pic](a.png) caption"), "My doc"));
    expect(await zip.file("docProps/core.xml")!.async("string")).toContain("<dc:title>My doc</dc:title>");
    expect(Object.keys(zip.files).some((name) => name.startsWith("word/media"))).toBe(false);
  });
});
