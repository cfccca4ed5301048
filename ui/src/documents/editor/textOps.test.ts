import { describe, expect, it } from "vitest";
import { field, show } from "./fieldNotation.test-util";
import {
  type FieldState,
  insertAtSelection,
  insertCodeBlock,
  insertHorizontalRule,
  insertImage,
  insertLink,
  insertTable,
  replaceRange,
  selectionOf,
  tableMarkdown,
  toggleHeading,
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
    ["italic inside bold nests", "**«words»**", "*", "***«words»***"],
    ["bold inside italic nests", "*«words»*", "**", "***«words»***"],
    ["italic off bold-italic keeps the bold", "***«words»***", "*", "**«words»**"],
    ["bold off bold-italic keeps the italic", "***«words»***", "**", "*«words»*"],
    ["italic on a selection holding bold markers", "«**words**»", "*", "«***words***»"],
    ["bold off a selection holding bold-italic", "«***words***»", "**", "«*words*»"],
    ["strikethrough inside bold", "**«gone»**", "~~", "**~~«gone»~~**"],
    ["strikethrough off under bold", "~~**«gone»**~~", "~~", "**«gone»**"],
    ["bold off over strikethrough", "**~~«gone»~~**", "**", "~~«gone»~~"],
    ["bold off outside a held strikethrough", "**«~~gone~~»**", "**", "«~~gone~~»"],
    ["strikethrough off inside held bold", "«**~~gone~~**»", "~~", "«**gone**»"],
    ["italic added to a held strikethrough goes inside it", "«~~gone~~»", "*", "«~~*gone*~~»"],
    ["code inside bold", "**«npm»**", "`", "**`«npm»`**"],
    ["bold around code goes outside it", "`«npm»`", "**", "**`«npm»`**"],
    ["code off under bold", "**`«npm»`**", "`", "**«npm»**"],
    ["italic on the caret between bold markers", "**‸**", "*", "***‸***"],
  ])("%s", (_, before, marker, after) => {
    expect(show(toggleWrap(field(before), marker))).toBe(after);
  });
});

describe("emphasis round trips", () => {
  const sequences = [
    ["**", "*", "*", "**"],
    ["**", "*", "**", "*"],
    ["*", "**", "*", "**"],
    ["~~", "**", "`", "*", "~~", "`", "*", "**"],
    ["`", "**", "~~", "**", "~~", "`"],
  ];
  it.each(sequences.flatMap((markers) => [["x «words» y", markers], ["x «**words**» y", markers]]))(
    "%s through %j comes back",
    (start, markers) => {
      let state = field(start);
      for (const marker of markers) {
        const edit = toggleWrap(state, marker);
        state = { value: edit.text, selectionStart: edit.selectionStart, selectionEnd: edit.selectionEnd };
      }
      expect(state.value).toBe(field(start).value);
    },
  );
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
    ["code block around the selection, caret on its first line", insertCodeBlock, "x«let a»y", "x\n\n```\n‸let a\n```\ny"],
    ["code block with nothing selected", insertCodeBlock, "‸", "```\n‸\n```"],
    ["code block after a table", insertCodeBlock, "| a |\n| - |‸", "| a |\n| - |\n\n```\n‸\n```"],
    ["code block on the line after a paragraph", insertCodeBlock, "text\n‸", "text\n\n```\n‸\n```"],
    ["code block after a blank line", insertCodeBlock, "text\n\n‸", "text\n\n```\n‸\n```"],
    ["table after a table", (f: FieldState) => insertTable(f, 1, 1), "| a |\n| - |‸", "| a |\n| - |\n\n| Header 1 |\n| --- |\n‸"],
    ["table at the start", (f: FieldState) => insertTable(f, 1, 1), "‸", "\n| Header 1 |\n| --- |\n‸"],
    ["image after a table", (f: FieldState) => insertImage(f, "a.png"), "| a |\n| - |‸", "| a |\n| - |\n\n![](a.png)‸"],
    ["image after a list item", (f: FieldState) => insertImage(f, "a.png"), "- one‸\nnext", "- one\n\n![](a.png)‸\nnext"],
    ["image on the line after a table", (f: FieldState) => insertImage(f, "a.png"), "| a |\n| - |\n‸", "| a |\n| - |\n\n![](a.png)‸"],
    ["image within a line stays inline", (f: FieldState) => insertImage(f, "a.png"), "see ‸here", "see ![](a.png)‸here"],
    ["heading after a list item", (f: FieldState) => toggleHeading(f, 2), "- one‸", "- one\n\n## ‸"],
    ["heading after a table", (f: FieldState) => toggleHeading(f, 1), "| a |‸", "| a |\n\n# ‸"],
    ["heading on a paragraph line turns it into one", (f: FieldState) => toggleHeading(f, 2), "Ti‸tle", "## «Title»"],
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
