import { describe, expect, it } from "vitest";
import { pageOffsets } from "./pdfExport";

describe("pageOffsets", () => {
  it.each([
    [100, [0]],
    [297, [0]],
    [297.5, [0, -297]],
    [297 * 2.5, [0, -297, -594]],
  ])("an image %f mm tall takes %j", (height, offsets) => {
    expect(pageOffsets(height)).toEqual(offsets);
  });
});
