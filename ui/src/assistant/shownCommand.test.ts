import { describe, expect, it } from "vitest";
import { commandPieces, headPieces } from "./shownCommand";

const pieces = (command: string) => commandPieces(command).map((piece) => [piece.text, piece.marker]);
const tail = "; touch PWN";

describe("commandPieces", () => {
  it.each([
    ["plain text", "ls -la", [["ls -la", false]]],
    ["other scripts", "cat 日本.md", [["cat 日本.md", false]]],
    ["a few ordinary spaces", "ls   -la", [["ls   -la", false]]],
    ["a long run of ordinary spaces", "ls" + " ".repeat(4) + "x", [["ls", false], ["\\u{0020}×4", true], ["x", false]]],
    ["one line feed breaks the line", "ls\ntouch x", [["ls", false], ["\\n", true], ["\ntouch x", false]]],
    ["a run of line feeds is one break", "ls\n\n\ntouch x", [["ls", false], ["\\n×3", true], ["\ntouch x", false]]],
    ["a final line feed adds no empty line", "ls\n", [["ls", false], ["\\n", true]]],
    [
      "tabs, carriage returns and escapes",
      "a\tb\rc\u001b[2Kd",
      [["a", false], ["\\t", true], ["b", false], ["\\r", true], ["c", false], ["\\u{001B}", true], ["[2Kd", false]],
    ],
    [
      "invisible and direction-changing characters",
      "ls\u200b\u202e;x\u2066\ufeff\u00ad",
      [["ls", false], ["\\u{200B}", true], ["\\u{202E}", true], [";x", false], ["\\u{2066}", true], ["\\u{FEFF}", true], ["\\u{00AD}", true]],
    ],
    ["line and paragraph separators", "a\u2028b\u2029", [["a", false], ["\\u{2028}", true], ["b", false], ["\\u{2029}", true]]],
    ["fillers and variation selectors", "a\u3164\ufe0f\u115f", [["a", false], ["\\u{3164}", true], ["\\u{FE0F}", true], ["\\u{115F}", true]]],
    ["private use and a lone surrogate", "a\ue000\ud800", [["a", false], ["\\u{E000}", true], ["\\u{D800}", true]]],
  ])("marks %s", (_case, command, expected) => {
    expect(pieces(command)).toEqual(expected);
  });

  // Each blank that hid the end of a command behind it: a run of it is one
  // counted marker, and the tail stays next to it.
  it.each([
    ["braille blank", 0x2800, 3000],
    ["figure space", 0x2007, 3000],
    ["em space", 0x2003, 3000],
    ["medium mathematical space", 0x205f, 3000],
    ["ogham space mark", 0x1680, 3000],
    ["ideographic space", 0x3000, 1500],
    ["no-break space", 0x00a0, 3000],
    ["narrow no-break space", 0x202f, 10],
    ["en quad", 0x2000, 2],
    ["hair space", 0x200a, 1],
  ])("marks a run of the %s", (_case, code, count) => {
    const blank = String.fromCodePoint(code);
    const hex = code.toString(16).toUpperCase().padStart(4, "0");
    expect(pieces("ls -la" + blank.repeat(count) + tail)).toEqual([
      ["ls -la", false],
      [count > 1 ? `\\u{${hex}}×${count}` : `\\u{${hex}}`, true],
      [tail, false],
    ]);
  });

  it("marks a NUL, though the host refuses such a command", () => {
    expect(pieces("touch x\u0000 --help")).toEqual([["touch x", false], ["\\u{0000}", true], [" --help", false]]);
  });
});

describe("headPieces", () => {
  const texts = (command: string, chars: number, lines: number) => {
    const { head, cut } = headPieces(commandPieces(command), chars, lines);
    return [head.map((piece) => piece.text).join(""), cut];
  };
  it.each([
    ["a short command is whole", "ls -la", 10, 3, ["ls -la", false]],
    ["characters past the budget go", "abcdefgh", 5, 3, ["abcde", true]],
    ["a marker that does not fit goes whole", "ab\u2800\u2800cd", 5, 3, ["ab", true]],
    ["the tail after a counted marker stays", "ls" + "\u2800".repeat(3000) + tail, 40, 3, ["ls\\u{2800}×3000" + tail, false]],
    ["lines past the count go", "a\nb\nc\nd", 100, 2, ["a\\n\nb\\n", true]],
  ])("%s", (_case, command, chars, lines, expected) => expect(texts(command, chars, lines)).toEqual(expected));
});
