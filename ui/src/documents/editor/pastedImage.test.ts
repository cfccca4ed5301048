import { describe, expect, it } from "vitest";
import { documentFolder, pastedImageName, pastedImagePath } from "./pastedImage";

describe("pasted image names", () => {
  it.each([
    ["image/png", "png"],
    ["image/jpeg", "jpg"],
    ["image/gif", "gif"],
    ["image/webp", "webp"],
    ["image/bmp", "bmp"],
    ["image/svg+xml", "svg"],
    ["IMAGE/JPEG", "jpg"],
    ["image/", "png"],
    ["image/tiff", "png"],
    ["image/../../evil", "png"],
    ["image/png;x=../../a", "png"],
  ])("%s is named with .%s", (type, extension) => {
    expect(pastedImageName(type, 1700000000123)).toBe(`paste-1700000000123.${extension}`);
  });

  it("puts the image into the document's folder", () => {
    expect(documentFolder("/home/me/docs/note.md")).toBe("/home/me/docs");
    expect(pastedImagePath("/home/me/docs/note.md", "paste-1.png")).toBe("/home/me/docs/paste-1.png");
    expect(pastedImagePath("C:\\docs\\note.md", "paste-1.png")).toBe("C:/docs/paste-1.png");
  });
});
