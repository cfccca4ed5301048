import { describe, expect, it } from "vitest";
import { splitIntoSlides } from "./slides";

describe("splitIntoSlides", () => {
  it("cuts at level-1 and level-2 headings with list levels from the indentation", () => {
    expect(splitIntoSlides("# One\nSome text\n## Two\n- item\n  - nested\n      - deep\n")).toEqual([
      { title: "One", bullets: [{ text: "Some text", level: 0 }], code: "" },
      {
        title: "Two",
        bullets: [
          { text: "item", level: 0 },
          { text: "nested", level: 1 },
          { text: "deep", level: 2 },
        ],
        code: "",
      },
    ]);
  });

  it("puts text before the first heading on an untitled slide, skipping leading blank lines", () => {
    expect(splitIntoSlides("\n\nIntro\n# Next")).toEqual([
      { title: "", bullets: [{ text: "Intro", level: 0 }], code: "" },
      { title: "Next", bullets: [], code: "" },
    ]);
  });

  it("keeps fenced lines as code only, each block on its own slide", () => {
    const text = "# A\n```js\nlet a = 1;\n# not a title\n```\nafter\n# B\n```js\n- not a bullet\n```\n```\n```";
    expect(splitIntoSlides(text)).toEqual([
      { title: "A", bullets: [{ text: "after", level: 0 }], code: "let a = 1;\n# not a title" },
      { title: "B", bullets: [], code: "- not a bullet" },
    ]);
  });

  it("joins several blocks of one slide and reads an unclosed fence to the end", () => {
    expect(splitIntoSlides("# A\n```\none\n```\n```\ntwo\nthree")[0].code).toBe("one\ntwo\nthree");
  });

  it.each([
    ["### Minor", [{ text: "Minor", level: 0 }]],
    ["#### Minor", [{ text: "Minor", level: 0 }]],
    ["##### Five", [{ text: "##### Five", level: 0 }]],
    ["1. **Bold** and `code`", [{ text: "Bold and code", level: 0 }]],
    ["+ plus", [{ text: "plus", level: 0 }]],
    ["A **strong** `x` line", [{ text: "A strong x line", level: 0 }]],
    ["---", []],
    ["| a | b |\n|---|---|", []],
    ["   ", []],
  ])("reads %j as bullets", (line, bullets) => {
    expect(splitIntoSlides(`# T\n${line}`)[0].bullets).toEqual(bullets);
  });
});
