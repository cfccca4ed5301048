import { describe, expect, it } from "vitest";
import { field, show } from "./fieldNotation.test-util";
import {
  insertAtSelection,
  insertCodeBlock,
  insertHorizontalRule,
  insertLink,
  replaceRange,
  selectionOf,
  tableMarkdown,
  toggleLinePrefix,
  toggleWrap,
} from "./textOps";

describe("selectionOf and replaceRange", () => {
  it("reads the selection and replaces a range, placing the caret", () => {
    expect(selectionOf(field("ab«cd»ef"))).toEqual({ start: 2, end: 4, text: "cd" });
    expect(show(replaceRange(field("ab«cd»ef"), 2, 4, "XYZ"))).toBe("abXYZ‸ef");
    expect(show(replaceRange(field("ab«cd»ef"), 2, 4, "XYZ", 1))).toBe("abX‸YZef");
  });
});

describe("toggleWrap", () => {
  it.each([
    ["nothing selected inserts the placeholder, selected", "a‸b", "**", "a**«text»**b"],
    ["again on the placeholder removes the markers (outside)", "a**«text»**b", "**", "a«text»b"],
    ["a selection that holds the markers loses them", "x «**word**» y", "**", "x «word» y"],
    ["a plain word is wrapped and stays selected", "x «word» y", "*", "x *«word»* y"],
    ["strikethrough", "«gone»", "~~", "~~«gone»~~"],
    ["inline code", "use «npm»", "`", "use `«npm»`"],
    ["a selection of just the two markers is emptied", "«****»", "**", "‸"],
    ["a selection shorter than two markers is wrapped", "«**»", "**", "**«**»**"],
    ["markers only on one side are not taken as a pair", "**«word» x", "**", "****«word»** x"],
  ])("%s", (_, before, marker, after) => {
    expect(show(toggleWrap(field(before), marker))).toBe(after);
  });
});

describe("toggleLinePrefix", () => {
  it.each([
    ["adds a bullet to the caret's line", "one\ntw‸o\nthree", "- ", "one\n- «two»\nthree"],
    ["removes an existing bullet", "one\n- tw‸o", "- ", "one\n«two»"],
    ["ordered list", "it‸em", "1. ", "1. «item»"],
    ["quote", "sa‸id", "> ", "> «said»"],
    ["heading 2 on a level-1 heading replaces the marker", "# Ti‸tle", "## ", "## «Title»"],
    ["heading 2 again removes it", "## Ti‸tle", "## ", "«Title»"],
    ["heading 1 on a level-3 heading", "### Ti‸tle", "# ", "# «Title»"],
    ["only the first line of several gets the prefix", "a«b\nc»d\ne", "- ", "- «ab\ncd»\ne"],
    ["the first, empty line of a text that begins with a newline", "‸\nrest\nmore", "- ", "- ‸\nrest\nmore"],
    ["a caret right after a newline belongs to the next line", "one\n‸two", "> ", "one\n> «two»"],
  ])("%s", (_, before, prefix, after) => {
    expect(show(toggleLinePrefix(field(before), prefix))).toBe(after);
  });
});

describe("block insertions", () => {
  it.each([
    ["code block around the selection, caret on its first line", insertCodeBlock, "x«let a»y", "x```\n‸let a\n```y"],
    ["code block with nothing selected", insertCodeBlock, "‸", "```\n‸\n```"],
    ["a rule in the middle of a line starts a new line", insertHorizontalRule, "ab‸cd", "ab\n\n---\n\n‸cd"],
    ["a rule at the very start", insertHorizontalRule, "‸text", "\n---\n\n‸text"],
    ["a rule after a newline", insertHorizontalRule, "a\n‸b", "a\n\n---\n\n‸b"],
  ])("%s", (_, operation, before, after) => {
    expect(show(operation(field(before)))).toBe(after);
  });

  it("inserts text, links and images at the selection with the caret after them", () => {
    expect(show(insertAtSelection(field("a«b»c"), "![](paste-1.png)"))).toBe("a![](paste-1.png)‸c");
    expect(show(insertLink(field("see «docs»"), "docs", "https://x.test"))).toBe("see [docs](https://x.test)‸");
  });
});

describe("tableMarkdown", () => {
  it("builds the header, separator and body lines", () => {
    expect(tableMarkdown(2, 3)).toBe(
      "\n| Header 1 | Header 2 | Header 3 |\n| --- | --- | --- |\n|     |     |     |\n",
    );
    expect(tableMarkdown(1, 1)).toBe("\n| Header 1 |\n| --- |\n");
    expect(tableMarkdown(6, 8).split("\n")).toHaveLength(1 + 6 + 1 + 1);
  });
});
