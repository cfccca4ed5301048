// The PDF: the rendered document laid out off-screen and drawn onto portrait
// A4 pages, one page at a time: page n shows the n-th A4-high slice of the
// layout. Each page is drawn from copies of only the blocks it shows, and the
// window gets its turn between pages, so that it stays responsive and a
// cancel takes effect before the next page. The text is not selectable.
import { renderMarkdown } from "../renderMarkdown";
import { makeDrawable } from "./drawableCopy";
import { chooseSavePath, documentPathOf, EXPORT_CANCELLED } from "./exportFormats";
import { inlineLocalImages } from "./inlineImages";
import { writePlainColours } from "./plainColours";
import { writeBytesFile } from "./writeBytesFile";

const PAGE_WIDTH_MM = 210;
const PAGE_HEIGHT_MM = 297;
const COPY_WIDTH_PX = 820;
const PAGE_HEIGHT_PX = (COPY_WIDTH_PX * PAGE_HEIGHT_MM) / PAGE_WIDTH_MM;
const DARK_BACKGROUND = "#1a1918";
const JPEG_QUALITY = 0.8;

// A block of the document: its top and bottom edge below the copy's top, in px.
export interface BlockBox {
  top: number;
  bottom: number;
}

// One page: where its slice starts and the blocks it shows (indexes, in order).
export interface PageSlice {
  top: number;
  blocks: number[];
}

// The pages of a layout `height` px tall; a block that crosses a page's edge
// is shown on both pages, each showing its own part of it.
export function pageSlices(blocks: BlockBox[], height: number, pageHeight: number = PAGE_HEIGHT_PX): PageSlice[] {
  const slices: PageSlice[] = [];
  for (let top = 0; slices.length === 0 || top < height - 0.5; top += pageHeight) {
    const bottom = top + pageHeight;
    const shown = blocks.flatMap((box, index) => (box.bottom > top && box.top < bottom ? [index] : []));
    slices.push({ top, blocks: shown });
  }
  return slices;
}

function copyFrame(themeId: string, height?: number): { block: HTMLElement; article: HTMLElement } {
  const block = document.createElement("div");
  const background = themeId === "dark" ? DARK_BACKGROUND : "#fff";
  const size = height === undefined ? "padding:40px;" : `padding:0 40px;height:${height}px;overflow:hidden;`;
  block.style.cssText = `position:absolute;left:-9999px;top:0;width:${COPY_WIDTH_PX}px;${size}background:${background};`;
  const article = document.createElement("article");
  article.className = `md-body theme-${themeId}`;
  // Drawn at once: mid-way through its fade-in it would come out pale.
  article.style.animation = "none";
  block.append(article);
  return { block, article };
}

// The whole document laid out once, with its images in and made drawable,
// for measuring where its blocks fall.
async function layoutOf(
  text: string,
  themeId: string,
  documentPath: string,
): Promise<{ elements: HTMLElement[]; boxes: BlockBox[]; height: number }> {
  const { block, article } = copyFrame(themeId);
  article.innerHTML = renderMarkdown(text, documentPath);
  await inlineLocalImages(article);
  document.body.append(block);
  try {
    await Promise.all(Array.from(article.querySelectorAll("img"), (image) => image.decode().catch(() => {})));
    makeDrawable(article);
    const origin = block.getBoundingClientRect().top;
    const elements = Array.from(article.children) as HTMLElement[];
    const boxes = elements.map((element) => {
      const box = element.getBoundingClientRect();
      return { top: box.top - origin, bottom: box.bottom - origin };
    });
    return { elements, boxes, height: block.getBoundingClientRect().height };
  } finally {
    block.remove();
  }
}

// The page's own copy: its blocks placed where the slice shows them.
function pageCopy(themeId: string, slice: PageSlice, elements: HTMLElement[], boxes: BlockBox[]): HTMLElement {
  const { block, article } = copyFrame(themeId, PAGE_HEIGHT_PX);
  const [first] = slice.blocks;
  if (first !== undefined) {
    article.style.position = "relative";
    article.style.top = `${boxes[first].top - slice.top}px`;
    for (const index of slice.blocks) article.append(elements[index].cloneNode(true));
    (article.firstElementChild as HTMLElement).style.marginTop = "0";
  }
  return block;
}

const nextTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export async function exportPdf(
  text: string,
  themeId: string,
  _fileName: string,
  defaultPath: string,
  signal?: AbortSignal,
): Promise<void> {
  const path = await chooseSavePath("PDF", defaultPath);
  const stopIfCancelled = () => {
    if (signal?.aborted) throw new Error(EXPORT_CANCELLED);
  };
  // Text laid out or drawn before its font has arrived would use a fallback.
  await document.fonts.ready;
  const [{ default: html2canvas }, { jsPDF }] = await Promise.all([import("html2canvas"), import("jspdf")]);
  const { elements, boxes, height } = await layoutOf(text, themeId, documentPathOf(defaultPath));
  const pdf = new jsPDF({ orientation: "portrait", unit: "mm", format: "a4" });
  const slices = pageSlices(boxes, height);
  for (const [page, slice] of slices.entries()) {
    await nextTurn();
    stopIfCancelled();
    const copy = pageCopy(themeId, slice, elements, boxes);
    // In the page, so that the live style sheets apply.
    document.body.append(copy);
    try {
      writePlainColours(copy);
      const canvas = await html2canvas(copy, {
        scale: 2,
        useCORS: true,
        backgroundColor: themeId === "dark" ? DARK_BACKGROUND : "#ffffff",
        logging: false,
        // Only the page's copy and the style sheets are cloned for drawing,
        // not the whole window.
        ignoreElements: (element) =>
          !(element.contains(copy) || copy.contains(element) || element.closest("head") || element.localName === "style"),
      });
      // The window's turn between drawing and encoding, each a long step.
      await nextTurn();
      if (page > 0) pdf.addPage();
      // JPEG goes into the PDF as it is; a PNG would be decoded and packed
      // again. (The canvas's own asynchronous encoder holds the window as long.)
      pdf.addImage(canvas.toDataURL("image/jpeg", JPEG_QUALITY), "JPEG", 0, 0, PAGE_WIDTH_MM, PAGE_HEIGHT_MM);
    } finally {
      copy.remove();
    }
  }
  stopIfCancelled();
  await writeBytesFile(path, new Uint8Array(pdf.output("arraybuffer")));
}
