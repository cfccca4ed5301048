import { describe, expect, it } from "vitest";
import { PROGRESSIVE_THRESHOLD, splitMarkdownSections } from "./progressiveMarkdown";

// With no threshold and a section size of one character every boundary splits.
const splitAll = (text: string) => splitMarkdownSections(text, 0, 1);

describe("splitMarkdownSections", () => {
  it.each([
    ["paragraphs", "one\n\ntwo\n\nthree\n", ["one\n\n", "two\n\n", "three\n"]],
    ["CRLF blank lines", "one\r\n\r\ntwo\r\n  \r\nthree", ["one\r\n\r\n", "two\r\n  \r\n", "three"]],
    ["backtick fence kept whole", "a\n\n```js\nx\n\ny\n```\n\nb", ["a\n\n", "```js\nx\n\ny\n```\n\n", "b"]],
    ["tilde fence kept whole", "~~~\nx\n\n```\n\ny\n~~~\n\nb", ["~~~\nx\n\n```\n\ny\n~~~\n\n", "b"]],
    ["shorter closing fence does not close", "````\nx\n```\n\ny\n````\n\nb", ["````\nx\n```\n\ny\n````\n\n", "b"]],
    ["CRLF fence", "```\r\nx\r\n\r\ny\r\n```\r\n\r\nb", ["```\r\nx\r\n\r\ny\r\n```\r\n\r\n", "b"]],
    ["unclosed fence runs to the end", "a\n\n```\nx\n\ny\n", ["a\n\n", "```\nx\n\ny\n"]],
    ["fence indented in a list item", "- a\n\n  ```\nx\n\ny\n  ```\n\nb", ["- a\n\n  ```\nx\n\ny\n  ```\n\n", "b"]],
    ["loose list and nested items stay one list", "- a\n\n- b\n\n  - c\n\n    more\n\n1. d\n\npara", ["- a\n\n- b\n\n  - c\n\n    more\n\n1. d\n\n", "para"]],
    ["inline backticks are no fence", "```a`b\n\nc", ["```a`b\n\n", "c"]],
  ])("%s", (_name, text, sections) => {
    expect(splitAll(text)).toEqual(sections);
  });

  it("leaves sources up to the threshold whole and keeps every character of larger ones", () => {
    const small = "a\n\nb\n\n".repeat(10);
    expect(splitMarkdownSections(small)).toEqual([small]);

    const big = "# Title\n\nSome paragraph text.\n\n```\ncode\n\nmore\n```\n\n".repeat(PROGRESSIVE_THRESHOLD / 40);
    const sections = splitMarkdownSections(big);
    expect(sections.length).toBeGreaterThan(1);
    expect(sections.join("")).toBe(big);
    for (const section of sections) expect(section).toMatch(/^(# Title|Some paragraph|```\ncode)/);
  });
});
