import { describe, expect, it } from "vitest";
import { markerText } from "./drawableCopy";

describe("markerText", () => {
  it.each([
    ["disc", 3, "•"],
    ["circle", 1, "◦"],
    ["square", 1, "▪"],
    ["decimal", 12, "12."],
    ["decimal-leading-zero", 7, "07."],
    ["lower-alpha", 28, "ab."],
    ["upper-latin", 3, "C."],
    ["lower-roman", 14, "xiv."],
    ["upper-roman", 1994, "MCMXCIV."],
    ["none", 1, null],
  ])("%s item %i", (type, n, text) => {
    expect(markerText(type, n)).toBe(text);
  });
});
