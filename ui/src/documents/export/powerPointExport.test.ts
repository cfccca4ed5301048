import JSZip from "jszip";
import { describe, expect, it } from "vitest";
import { buildPresentation, slideBoxes } from "./powerPointExport";

describe("slideBoxes", () => {
  it("lays out title, bullets and code", () => {
    const [title, bullets, code] = slideBoxes({
      title: "T",
      bullets: [
        { text: "a", level: 0 },
        { text: "b", level: 2 },
      ],
      code: "x",
    });
    expect(title.options).toMatchObject({ x: 0.8, y: 0.5, w: 11.5, h: 0.8, fontSize: 28, bold: true, color: "1c1917" });
    expect(bullets.options).toMatchObject({ x: 0.8, y: 1.6, w: 11.5, h: 5 });
    expect(bullets.text).toMatchObject([
      { text: "a", options: { fontSize: 16, bullet: { indent: 18 }, indentLevel: 0, paraSpaceAfter: 6 } },
      { text: "b", options: { fontSize: 12, bullet: { indent: 42 }, indentLevel: 2 } },
    ]);
    expect(code.options).toMatchObject({ y: 5.2, h: 1.8, fontFace: "Courier New", color: "e7e5e4", fill: { color: "1c1917" } });
  });

  it("places code without bullets at the top and leaves out an empty title", () => {
    const boxes = slideBoxes({ title: "", bullets: [], code: "x" });
    expect(boxes).toHaveLength(1);
    expect(boxes[0].options.y).toBe(1.6);
  });
});

// Loading the library takes a while when every suite runs at once.
describe("buildPresentation", { timeout: 15_000 }, () => {
  it("writes a wide deck with one slide per section holding its text", async () => {
    const zip = await JSZip.loadAsync(await buildPresentation("# First\n- point\n## Second\n```\ncode line\n```", "deck"));
    const presentation = await zip.file("ppt/presentation.xml")!.async("string");
    expect(presentation).toContain('cx="12192000" cy="6858000"');
    expect(Object.keys(zip.files).filter((name) => /^ppt\/slides\/slide\d+\.xml$/.test(name))).toHaveLength(2);
    const first = await zip.file("ppt/slides/slide1.xml")!.async("string");
    const second = await zip.file("ppt/slides/slide2.xml")!.async("string");
    expect(first).toContain("First");
    expect(first).toContain("point");
    expect(second).toContain("code line");
    expect(await zip.file("docProps/core.xml")!.async("string")).toContain("<dc:title>deck</dc:title>");
  });
});
