// The slide deck: one wide slide per section of the Markdown source.
import type PptxGenJS from "pptxgenjs";
import { chooseSavePath, documentTitle } from "./exportFormats";
import { type Slide, splitIntoSlides } from "./slides";
import { writeBytesFile } from "./writeBytesFile";

export interface SlideBox {
  text: string | PptxGenJS.TextProps[];
  options: PptxGenJS.TextPropsOptions;
}

const BOX = { x: 0.8, w: 11.5 };

// The text boxes of one slide, measured in inches.
export function slideBoxes(slide: Slide): SlideBox[] {
  const boxes: SlideBox[] = [];
  if (slide.title) {
    boxes.push({
      text: slide.title,
      options: { ...BOX, y: 0.5, h: 0.8, fontSize: 28, fontFace: "Arial", bold: true, color: "1c1917", valign: "top" },
    });
  }
  if (slide.bullets.length > 0) {
    const paragraphs = slide.bullets.map(({ text, level }, i) => ({
      text,
      options: {
        fontSize: 16 - 2 * level,
        fontFace: "Arial",
        color: "44403c",
        bullet: { indent: 18 + 12 * level },
        indentLevel: level,
        paraSpaceAfter: 6,
        breakLine: i < slide.bullets.length - 1,
      },
    }));
    boxes.push({ text: paragraphs, options: { ...BOX, y: 1.6, h: 5, valign: "top" } });
  }
  if (slide.code) {
    boxes.push({
      text: slide.code,
      options: {
        ...BOX,
        y: slide.bullets.length > 0 ? 5.2 : 1.6,
        h: 1.8,
        fontSize: 11,
        fontFace: "Courier New",
        color: "e7e5e4",
        fill: { color: "1c1917" },
        valign: "top",
      },
    });
  }
  return boxes;
}

export async function buildPresentation(text: string, title: string): Promise<Uint8Array> {
  const { default: Presentation } = await import("pptxgenjs");
  const deck = new Presentation();
  deck.layout = "LAYOUT_WIDE";
  deck.title = title;
  for (const slide of splitIntoSlides(text)) {
    const page = deck.addSlide();
    page.background = { color: "FFFFFF" };
    for (const box of slideBoxes(slide)) page.addText(box.text, box.options);
  }
  return new Uint8Array((await deck.write({ outputType: "arraybuffer" })) as ArrayBuffer);
}

export async function exportPowerPoint(text: string, _themeId: string, fileName: string, defaultPath: string): Promise<void> {
  const path = await chooseSavePath("PPTX", defaultPath);
  await writeBytesFile(path, await buildPresentation(text, documentTitle(fileName)));
}
