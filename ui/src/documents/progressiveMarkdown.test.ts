import { describe, expect, it } from "vitest";
import {
  HEAD_SIZE,
  MarkdownSectionReader,
  PIECE_LIMIT,
  PROGRESSIVE_THRESHOLD,
  SECTION_SIZE,
  splitMarkdownSections,
} from "./progressiveMarkdown";
import { markdownParser, renderMarkdown } from "./renderMarkdown";

// With no threshold and a section size of one character every boundary splits.
const splitAll = (text: string) => splitMarkdownSections(text, 0, 1);

function renderedInSections(text: string): { html: string; count: number } {
  const { sections, references } = splitAll(text);
  return { html: sections.map((section) => renderMarkdown(section, "", references)).join(""), count: sections.length };
}

const apiReference = [
  "# API",
  ...Array.from({ length: 40 }, (_, index) => `## Method ${index}\n\nReturns a promise, as [import()][] does; see [\`fs.read\`][fs] and [Streams].`),
  "[import()]: https://example.org/esm#import-expressions",
  "[fs]: https://example.org/fs 'File system'",
  "[Streams]: https://example.org/stream",
].join("\n\n");

const badges = [
  '<div align="center">',
  "[![npm][npm]][npm-url] [![build][build]][build-url]",
  "</div>",
  "<p align=\"center\">\n  <img src=\"logo.png\">\n</p>",
  "Install with `npm i thing`.",
  "[npm]: https://img.shields.io/npm/v/thing.svg\n[npm-url]: https://npmjs.com/package/thing",
  "[build]: https://example.org/badge.svg\n[build-url]: https://example.org/ci",
].join("\n\n");

const nestedLists = [
  "Intro.",
  "- one\n\n  continued\n\n  - nested\n\n    1. deeper\n\n    2. again\n\n- two",
  "1. first\n\n   ```sh\n   make\n\n   make test\n   ```\n\n2. second",
  "> quote\n>\n> - item\n>\n>   more",
  "Outro.",
].join("\n\n");

const fences = [
  "Before.",
  "```js\nconst a = 1;\n\n\nconst b = 2;\n```",
  "~~~\n```\n\nnot a fence end\n~~~",
  "````\n```\n\nstill code\n````",
  "    indented code\n\n    after a blank",
  "```\n[fake]: https://example.org/in-code\n```",
  "A paragraph line\n[also]: https://example.org/in-paragraph",
  "After [fake] and [also].",
].join("\n\n");

const changelog = [
  "# Changes",
  "## 2.0\n\n- Support the <pattern> element in fills\n- Fix <clipPath> bounds",
  "## 1.9\n\n- Faster export\n\n  with details",
  "## 1.8\n\n- Older entry",
].join("\n\n");

const nestedDefinitions = [
  "See [the manual] and [the guide].",
  "> A quote that defines a link.\n>\n> [the manual]: https://example.org/manual",
  "- an item\n\n  [the guide]: https://example.org/guide 'Guide'",
  "Again [the manual], [the guide].",
].join("\n\n");

describe("splitMarkdownSections", () => {
  it.each([
    ["definitions inside a quote and a list item", nestedDefinitions],
    ["a large reference with its definitions at the end", apiReference],
    ["badge lines in a centred block", badges],
    ["nested and loose lists", nestedLists],
    ["fences holding blank lines", fences],
    ["a changelog naming SVG-only tags", changelog],
  ])("renders %s in sections exactly as whole", (_name, text) => {
    const { html, count } = renderedInSections(text);
    expect(count).toBeGreaterThan(2);
    expect(html).toBe(renderMarkdown(text));
  });

  it("gives every section the definitions of the whole text", () => {
    const { html } = renderedInSections(apiReference + "\n\n" + badges);
    expect(html).not.toContain("[import()][]");
    expect(html).not.toContain("][npm-url]");
    expect(html.match(/href="https:\/\/example.org\/esm#import-expressions"/g)).toHaveLength(40);
    expect(html).toContain('<a href="https://npmjs.com/package/thing"><img src="https://img.shields.io/npm/v/thing.svg" alt="npm"></a>');
  });

  it.each([
    ["paragraphs", "one\n\ntwo\n\nthree\n", ["one\n\n", "two\n\n", "three\n"]],
    ["CRLF blank lines", "one\r\n\r\ntwo\r\n  \r\nthree", ["one\n\n", "two\n  \n", "three"]],
    ["backtick fence kept whole", "a\n\n```js\nx\n\ny\n```\n\nb", ["a\n\n", "```js\nx\n\ny\n```\n\n", "b"]],
    ["tilde fence kept whole", "~~~\nx\n\n```\n\ny\n~~~\n\nb", ["~~~\nx\n\n```\n\ny\n~~~\n\n", "b"]],
    ["shorter closing fence does not close", "````\nx\n```\n\ny\n````\n\nb", ["````\nx\n```\n\ny\n````\n\n", "b"]],
    ["CRLF fence", "```\r\nx\r\n\r\ny\r\n```\r\n\r\nb", ["```\nx\n\ny\n```\n\n", "b"]],
    ["unclosed fence runs to the end", "a\n\n```\nx\n\ny\n", ["a\n\n", "```\nx\n\ny\n"]],
    ["a fence in a list item ends with it", "- a\n\n  ```\nx\n\ny\n  ```\n\nb", ["- a\n\n  ```\n", "x\n\n", "y\n", "  ```\n\nb"]],
    ["loose list and nested items stay one list", "- a\n\n- b\n\n  - c\n\n    more\n\n1. d\n\npara", ["- a\n\n- b\n\n  - c\n\n    more\n\n", "1. d\n\n", "para"]],
    ["inline backticks are no fence", "```a`b\n\nc", ["```a`b\n\n", "c"]],
    ["an open HTML element holds the section", "<div>\n\nx\n\n</div>\n\ny", ["<div>\n\nx\n\n</div>\n\n", "y"]],
  ])("%s", (_name, text, sections) => {
    expect(splitAll(text).sections).toEqual(sections);
  });

  it("leaves sources up to the threshold whole and keeps every character of larger ones", () => {
    const small = "a\n\nb\n\n".repeat(10);
    expect(splitMarkdownSections(small).sections).toEqual([small]);

    const big = "# Title\n\nSome paragraph text.\n\n```\ncode\n\nmore\n```\n\n".repeat(PROGRESSIVE_THRESHOLD / 40);
    const { sections } = splitMarkdownSections(big);
    expect(sections.length).toBeGreaterThan(1);
    expect(sections.join("")).toBe(big);
    for (const section of sections) expect(section).toMatch(/^(# Title|Some paragraph|```\ncode)/);
  });
});

describe("splitMarkdownSections on blocks longer than the piece limit", () => {
  // Boundaries every character, pieces of at most 40 (10 within a block that passes it).
  const splitSmall = (text: string) => splitMarkdownSections(text, 0, 1, 40).sections;

  it.each([
    ["a long paragraph at line starts, in pieces of a quarter of the limit", "aaaa aaaa\n".repeat(10), Array(10).fill("aaaa aaaa\n")],
    ["one long line after its last space in the second half", "word ".repeat(9) + "w", ["word word ", "word word ", "word word ", "word word ", "word w"]],
    ["one long line without spaces, never inside a surrogate pair", "x".repeat(39) + "😀".repeat(3), [
      "x".repeat(10), "x".repeat(10), "x".repeat(10), "x".repeat(9), "😀😀😀",
    ]],
    ["a table whose later pieces repeat its header", "| a | b |\n|---|---|\n" + "| 1 | 2 |\n".repeat(4), [
      "| a | b |\n|---|---|\n| 1 | 2 |\n", "| a | b |\n|---|---|\n| 1 | 2 |\n",
      "| a | b |\n|---|---|\n| 1 | 2 |\n", "| a | b |\n|---|---|\n| 1 | 2 |\n",
    ]],
  ])("cuts %s", (_name, text, sections) => {
    expect(splitSmall(text)).toEqual(sections);
  });

  it.each([
    ["a code block", "```js\n" + "let a = 1;\n".repeat(5) + "```\n"],
    ["a list", "- item one\n\n  continued\n".repeat(3) + "  - nested\n".repeat(3)],
    ["an HTML block", "<table>\n" + '<tr><td align="center">cell</td></tr>\n'.repeat(3) + "</table>\n"],
    ["a comment", "<!--\n" + "draft text\n\n".repeat(4) + "-->\n"],
    ["a quote", "> quoted line\n>\n".repeat(4)],
  ])("keeps %s longer than the limit whole", (_name, block) => {
    expect(splitSmall(`before\n\n${block}\nafter`)).toEqual(["before\n\n", `${block}\n`, "after"]);
  });

  it("ends a section at the last boundary instead of cutting a block that fits", () => {
    const text = "- one item\n- two items\n\n" + "para line\n".repeat(3) + "\n# Title\n";
    const { sections } = splitMarkdownSections(text, 0, 1000, 40);
    expect(sections).toEqual(["- one item\n- two items\n\n", "para line\npara line\npara line\n\n# Title\n"]);
    expect(sections.map((section) => renderMarkdown(section)).join("")).toBe(renderMarkdown(text));
  });

  it("cuts a source under the threshold that holds one long block", () => {
    const text = "# Title\n\n" + "word ".repeat(PIECE_LIMIT / 2);
    const { sections } = splitMarkdownSections(text);
    expect(sections.length).toBeGreaterThan(2);
    expect(sections.join("")).toBe(text);
    expect(splitMarkdownSections("# Title\n\n" + "word ".repeat(PIECE_LIMIT / 10)).sections).toHaveLength(1);
  });

  it.each([
    ["a single line of image openers", "![".repeat(1_000_000)],
    ["a line of unclosed tags", "<a".repeat(500_000)],
    ["a line of unclosed quoted attributes", '<a "'.repeat(250_000)],
    ["a quote whose lazy paragraph runs on", "> quoted\n" + "a lazy line of words\n".repeat(20_000)],
    ["random bytes decoded as UTF-8", new TextDecoder().decode(Uint8Array.from({ length: 400_000 }, (_, i) => (i * 2654435761) >>> 24))],
  ])("splits %s in bounded pieces and linear time", (_name, text) => {
    const started = performance.now();
    const { sections } = splitMarkdownSections(text);
    expect(performance.now() - started).toBeLessThan(3000);
    expect(sections.join("")).toBe(text.replace(/\r\n?/g, "\n").replace(/\0/g, "\uFFFD"));
    expect(Math.max(...sections.map((section) => section.length))).toBeLessThanOrEqual(PIECE_LIMIT + 1);
    // Parsed and sanitised in a slice the window can afford.
    const rendering = performance.now();
    renderMarkdown(sections[1]);
    expect(performance.now() - rendering).toBeLessThan(3000);
  });
});

describe("MarkdownSectionReader", () => {
  // As the view renders: the first section alone, with the definitions known
  // once it is read (the rest read first when those are not all of them),
  // then the others one by one.
  function renderedAsTheView(text: string) {
    const reader = new MarkdownSectionReader(text, 0, 1, PIECE_LIMIT, 1);
    const head = reader.section(0) ?? "";
    const readAtOnce = reader.referencesComplete();
    if (!readAtOnce) reader.readAll();
    let html = renderMarkdown(head, "", reader.references);
    for (let index = 1, section; (section = reader.section(index)) !== undefined; index++) {
      html += renderMarkdown(section, "", reader.references);
    }
    return { html, readAtOnce };
  }

  const openRun = "Uses [a] and [multi line].\n\n[a]: /a\ncontinued paragraph\n\nEnd.\n\n[multi\nline]: https://example.org/m";
  const lastInOpenRun = "Uses [a].\n\n[a]: /a\ncontinued paragraph\n\nEnd.";
  const definitionsInCode = ["Before [x].", "```\n[x]: https://example.org/not-a-definition\n```", "After [x]."].join("\n\n");

  it.each([
    ["a large reference with its definitions at the end", apiReference, false],
    ["badge lines in a centred block", badges, false],
    ["a definition over two lines", openRun, false],
    ["the last definition in a run that goes on", lastInOpenRun, true],
    ["a definition's shape inside code", definitionsInCode, true],
    ["nested and loose lists", nestedLists, true],
    ["a changelog naming SVG-only tags", changelog, true],
  ])("renders %s as whole, reading ahead only where a definition may follow", (_name, text, readAtOnce) => {
    expect(renderedAsTheView(text)).toEqual({ html: renderMarkdown(text), readAtOnce });
  });

  // Runs of definitions in the shapes the fast reading takes or leaves to the renderer.
  const definitionRuns = [
    "[a]: /a\n[B b]: https://example.org/b?x=1\n[a]: /not-the-first",
    '[title below]: /t\n"The title"\n[title beside]: /u \'Its title\'\n[in parens]: /p\n(title)',
    "[entity]: /d&amp;e\n[escaped]: /a\\_b\n[g\\]]: /g\n[<angle>]: </with space>",
    "[script]: javascript:alert(1)\n[after]: /after",
    "[ÄÖ Ü]: /ü?q=ß\n[control]: /h\u0001x\n[  ]: /blank",
    "[in]: /in\nplain text goes on\n[para]: /not-a-definition",
    "   [indented]: /three\n    [code]: /four",
    '[over lines]: /o\n  "a title\nover\nthree lines"\n[next]: /n',
    "[address below]:\n  <with space>\n  'its title'\n[label\nover lines]: /l",
    '[unclosed]: /u "title\n[swallowed]: /s\n\n[fresh]: /f',
    '[garbage]: /g "t" x\n[below garbage]: /bg',
    '[title then garbage]: /tg\n"title" x\n[in paragraph]: /ip',
    "[paren title]: /p (one\ntwo)\n# Heading\n[after heading]: /ah",
    "[\nempty first line]: /e\n[]: /none",
  ];

  it.each(definitionRuns)("collects the definitions of %j as the renderer does", (run) => {
    const text = `Uses [a], [title below], [entity], [after], [äö ü], [in] and [para].\n\n${run}\n`;
    const reader = new MarkdownSectionReader(text, 0, 1, PIECE_LIMIT, 1);
    reader.readAll();
    const env: { references?: object } = {};
    markdownParser.parse(text, env);
    expect(reader.references).toEqual(env.references ?? {});
    expect(renderedAsTheView(text).html).toBe(renderMarkdown(text));
  });

  it("reads a definition longer than its reading window as the renderer does", () => {
    const title = `${"word ".repeat(20_000)}\n${"more ".repeat(20_000)}`;
    const text = `Uses [long] and [after].\n\n[long]: /long "${title}"\n[after]: /after\n`;
    const reader = new MarkdownSectionReader(text, 0, 1, PIECE_LIMIT, 1);
    reader.readAll();
    const env: { references?: object } = {};
    markdownParser.parse(text, env);
    expect(reader.references).toEqual(env.references);
    expect(Object.keys(reader.references)).toEqual(["LONG", "AFTER"]);
  });

  it("reads a run of many definitions in slices and leaves out the pieces that are nothing but definitions", () => {
    const definitions = Array.from({ length: 50_000 }, (_, i) => `[d${i}]: /${i}`).join("\n");
    const text = `Uses [d0] and [d49999].\n\n${definitions}\n\nThe end.\n`;
    const reader = new MarkdownSectionReader(text);
    expect(reader.section(0)).toMatch(/^Uses \[d0\] and \[d49999\]\.\n\n(\[d\d+\]: \/\d+\n)+$/);
    expect(reader.readFor(0)).toBe(false);
    let slices = 1;
    while (!reader.readFor(5)) slices++;
    expect(slices).toBeGreaterThan(1);
    expect(Object.keys(reader.references)).toHaveLength(50_000);
    const rest = reader.readAll().slice(1);
    expect(rest.join("").length).toBeLessThan(PIECE_LIMIT);
    expect(rest.map((section) => renderMarkdown(section, "", reader.references)).join("")).toBe("<p>The end.</p>\n");
  });

  it("keys the definitions by the texts they are read from", () => {
    const keyOf = (definitions: string) => {
      const reader = new MarkdownSectionReader(`Uses [a].\n\n${definitions}`, 0, 1, PIECE_LIMIT, 1);
      reader.readAll();
      return reader.referencesKey();
    };
    expect(keyOf("[a]: /one")).toBe(keyOf("[a]: /one"));
    expect(keyOf("[a]: /one")).not.toBe(keyOf("[a]: /two"));
    expect(keyOf("[a]: /one\n[b]: /b")).not.toBe(keyOf("[a]: /one"));
  });

  it("reads no further than asked while no definition can follow", () => {
    const text = "Intro.\n\n" + "A paragraph [with brackets] and more.\n\n".repeat(20) + "[late]: https://example.org/late";
    const reader = new MarkdownSectionReader(text, 0, 1, PIECE_LIMIT, 1);
    expect(reader.section(0)).toBe("Intro.\n\n");
    expect(reader.referencesComplete()).toBe(false);
    // The end of the twentieth section is where the definition starts.
    for (let index = 1; index <= 19; index++) reader.section(index);
    expect(reader.references).toEqual({});
    expect(reader.section(21)).toBe("[late]: https://example.org/late");
    expect(reader.referencesComplete()).toBe(true);
    expect(reader.references).toEqual({ LATE: { href: "https://example.org/late", title: "" } });
    expect(reader.section(22)).toBeUndefined();
  });

  it("closes the first section after the head size and the later ones after the section size", () => {
    const text = "A paragraph of some forty characters..\n\n".repeat(PROGRESSIVE_THRESHOLD / 40 + 1);
    const { sections } = splitMarkdownSections(text);
    expect(sections[0].length).toBeGreaterThanOrEqual(HEAD_SIZE);
    expect(sections[0].length).toBeLessThan(HEAD_SIZE + 80);
    expect(sections[1].length).toBeGreaterThanOrEqual(SECTION_SIZE);
    expect(sections[1].length).toBeLessThan(SECTION_SIZE + 80);
    expect(sections.join("")).toBe(text);
  });
});
