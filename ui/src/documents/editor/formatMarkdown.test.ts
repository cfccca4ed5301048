import { describe, expect, it } from "vitest";
import { formatMarkdown } from "./formatMarkdown";

describe("formatMarkdown", () => {
  it.each([
    ["a space after a heading run that touches its text", "##Title", "## Title\n"],
    ["a space after a list marker that touches its text", "-item\n  *nested", "- item\n  * nested\n"],
    ["three blank lines become one", "a\n\n\n\nb", "a\n\nb\n"],
    ["trailing tabs and spaces go", "a\t\t\nb  ", "a\nb\n"],
    ["inner tabs become four spaces", "a\tb", "a    b\n"],
    ["a blank line before a heading that follows text", "text\n# Head", "text\n\n# Head\n"],
    ["no extra blank line when one is there", "text\n\n# Head", "text\n\n# Head\n"],
    ["no blank line before a heading at the start", "# Head\nbody", "# Head\nbody\n"],
    ["a rule line stays", "a\n\n---\n\n***", "a\n\n---\n\n***\n"],
    ["a line that begins with bold stays", "**bold** start", "**bold** start\n"],
    ["a line that begins with italic stays", "*italic* start\n  *nested* too", "*italic* start\n  *nested* too\n"],
    ["seven # are not a heading", "#######x", "#######x\n"],
    ["a text that begins with two blank lines keeps one", "\n\nx", "\nx\n"],
    ["blank lines at the end become one final newline", "x\n\n\n", "x\n"],
    ["exactly one final newline is added", "x", "x\n"],
    ["an existing final newline is kept", "x\n", "x\n"],
    ["fenced code gets the rules too", "```\n#include\n```", "```\n\n# include\n```\n"],
  ])("%s", (_, input, output) => {
    expect(formatMarkdown(input)).toBe(output);
  });
});
