import { describe, expect, it } from "vitest";
import { collapsedLines, COLLAPSED_CHARS, headOf, pythonCode, shellCommandOf, pythonTitle, resultPreview, toolDisplayName, writtenFileToPreview } from "./toolCards";

const lines = (count: number) => Array.from({ length: count }, (_, i) => `l${i + 1}`).join("\n");

describe("toolDisplayName", () => {
  it.each([
    ["mcp__github__create_issue", "github / create_issue"],
    ["mcp__srv__tool__part", "srv / tool__part"],
    ["read_file", "read_file"],
    ["xmcp__a__b", "xmcp__a__b"],
  ])("%s", (name, shown) => expect(toolDisplayName(name)).toBe(shown));
});

describe("collapsedLines", () => {
  it.each([
    ["a result of 7 lines is whole", 7, 5, null],
    ["a result of 8 lines shows 5 and ...", 8, 5, ["l1", "l2", "l3", "l4", "l5", "..."]],
    ["call arguments of 5 lines are whole", 5, 3, null],
    ["call arguments of 6 lines show 3 and ...", 6, 3, ["l1", "l2", "l3", "..."]],
  ])("%s", (_case, count, n, expected) => expect(collapsedLines(lines(count), n)).toEqual(expected));

  it.each([
    ["one long line is cut", "y".repeat(COLLAPSED_CHARS + 1), ["y".repeat(COLLAPSED_CHARS), "..."]],
    ["a text of the budget is whole", "y".repeat(COLLAPSED_CHARS), null],
    ["a pair is never split", "y".repeat(COLLAPSED_CHARS - 1) + "😀", ["y".repeat(COLLAPSED_CHARS - 1), "..."]],
  ])("%s", (_case, text, expected) => expect(collapsedLines(text, 3)).toEqual(expected));

  it("cuts a head on a whole character", () => expect(headOf("ab😀", 3)).toBe("ab"));
});

describe("resultPreview", () => {
  it.each([
    [2000, 2000],
    [2500, 2003],
  ])("a result of %i characters shows %i", (length, shown) => {
    const preview = resultPreview("r".repeat(length));
    expect(preview).toHaveLength(shown);
    expect(preview.endsWith("...")).toBe(length > 2000);
  });
});

describe("shellCommandOf", () => {
  it.each([
    ['{"command":"ls -la"}', "ls -la"],
    ['{"command":7}', null],
    ['{"command":"ls', null],
  ])("%s", (args, command) => expect(shellCommandOf(args)).toBe(command));
});

describe("Python code card", () => {
  it.each([
    ["the code member", '{"code":"print(1)"}', "print(1)"],
    ["text that is not JSON", "print(2)", "print(2)"],
    ["an object without code", '{"script":"x"}', '{"script":"x"}'],
  ])("takes %s", (_case, args, code) => expect(pythonCode(args)).toBe(code));

  it.each([
    ["a comment after a shebang", "#!/usr/bin/env python\n# Load the sales data\nimport pandas", "Load the sales data"],
    ["an indented comment with several #", "import os\n   ## Step 2  \n", "Step 2"],
    ["the first statement", "import os\nfrom x import y\n\n  df = load()  \n", "df = load()"],
    ["a long statement cut to 60", "x = " + "1".repeat(80), ("x = " + "1".repeat(80)).slice(0, 60)],
    ["only imports", "import os\nfrom sys import argv\n", "Python code"],
  ])("titles %s", (_case, code, title) => expect(pythonTitle(code)).toBe(title));
});

describe("writtenFileToPreview", () => {
  it.each([
    ["an HTML file", "write_file", "File written: out/report.html (120 bytes)", "out/report.html"],
    ["upper-case Markdown", "write_file", "File written: out/Notes.MD (3 bytes)", "out/Notes.MD"],
    ["a Python file", "write_file", "File written: run.py (3 bytes)", null],
    ["another tool", "edit_file", "File written: a.md (3 bytes)", null],
    ["another text", "write_file", "Error: denied", null],
  ])("%s", (_case, tool, result, path) => expect(writtenFileToPreview(tool, result)).toBe(path));
});
