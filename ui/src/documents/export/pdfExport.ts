// The PDF: the rendered document laid out off-screen, drawn by the web engine
// and sliced onto portrait A4 pages: page n shows the n-th A4-high slice of
// the layout. Pages are drawn a band at a time, and joined and encoded in
// workers while the next page is drawn; the window gets its turn between
// bands, so that it stays responsive and a cancel takes effect before the
// next page. The text is not selectable.
import { renderMarkdown } from "../renderMarkdown";
import { chooseSavePath, documentPathOf, EXPORT_CANCELLED } from "./exportFormats";
import { inlineLocalImages } from "./inlineImages";
import { encodeJpeg } from "./jpegEncoder";
import { copySvg, drawnRows, inheritedText, svgImage } from "./pageImage";
import { PagePictures } from "./pagePictures";
import { pageStyles } from "./pageStyles";
import { writeBytesFile } from "./writeBytesFile";

const PAGE_WIDTH_MM = 210;
const PAGE_HEIGHT_MM = 297;
const COPY_WIDTH_PX = 820;
const PAGE_HEIGHT_PX = (COPY_WIDTH_PX * PAGE_HEIGHT_MM) / PAGE_WIDTH_MM;
const SCALE = 2;
// Each band is painted in one step of the window's thread.
const BANDS_PER_PAGE = 4;
const DARK_BACKGROUND = "#1a1918";
const JPEG_QUALITY = 0.8;

// The pages a layout `height` px tall takes; at least one.
export function pageCount(height: number, pageHeight: number = PAGE_HEIGHT_PX): number {
  return Math.max(1, Math.ceil((height - 0.5) / pageHeight));
}

interface LaidOutCopy {
  copy: HTMLElement;
  height: number;
  pictures: PagePictures;
}

// The document laid out in the window, where the live style sheets apply and
// its text asks for the faces it needs, with its images in; answered out of
// the page, ready to go into the image.
async function laidOutCopy(text: string, themeId: string, documentPath: string): Promise<LaidOutCopy> {
  const copy = document.createElement("div");
  const background = themeId === "dark" ? DARK_BACKGROUND : "#fff";
  copy.style.cssText = `position:absolute;left:-9999px;top:0;width:${COPY_WIDTH_PX}px;padding:40px;background:${background};`;
  const article = document.createElement("article");
  article.className = `md-body theme-${themeId}`;
  // Drawn at once: mid-way through its fade-in it would come out pale.
  article.style.animation = "none";
  article.innerHTML = renderMarkdown(text);
  copy.append(article);
  const addresses = new Map(Array.from(article.querySelectorAll("img"), (image) => [image, image.getAttribute("src") ?? ""]));
  await inlineLocalImages(article, documentPath);
  document.body.append(copy);
  let height: number;
  let pictures: PagePictures;
  try {
    await Promise.all(Array.from(article.querySelectorAll("img"), (image) => image.decode().catch(() => {})));
    // Laid out, so that the faces its text needs are asked for; measured once they are in.
    copy.getBoundingClientRect();
    await document.fonts.ready;
    for (const [property, value] of inheritedText(copy)) copy.style.setProperty(property, value);
    height = copy.getBoundingClientRect().height;
    pictures = PagePictures.takenOut(copy, addresses, SCALE);
  } finally {
    copy.remove();
  }
  // At the image's top left.
  copy.style.position = "static";
  return { copy, height, pictures };
}

const nextTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export async function exportPdf(
  text: string,
  themeId: string,
  _fileName: string,
  defaultPath: string,
  signal?: AbortSignal,
): Promise<string[]> {
  const path = await chooseSavePath("PDF", defaultPath);
  const stopIfCancelled = () => {
    if (signal?.aborted) throw new Error(EXPORT_CANCELLED);
  };
  const { jsPDF } = await import("jspdf");
  const { copy, height, pictures } = await laidOutCopy(text, themeId, documentPathOf(defaultPath));
  const pages = pageCount(height);
  const image = await svgImage(copySvg(copy, await pageStyles(), COPY_WIDTH_PX, pages * PAGE_HEIGHT_PX));
  const width = COPY_WIDTH_PX * SCALE;
  const pageHeight = Math.round(PAGE_HEIGHT_PX * SCALE);
  // Bands of whole pixels that fill the page.
  const edges = Array.from({ length: BANDS_PER_PAGE + 1 }, (_, n) => Math.round((n * pageHeight) / BANDS_PER_PAGE));
  const canvases = edges.slice(1).map((bottom, n) => new OffscreenCanvas(width, bottom - edges[n]));
  const background = themeId === "dark" ? DARK_BACKGROUND : "#ffffff";
  const encoded: Promise<Uint8Array>[] = [];
  try {
    for (let page = 0; page < pages; page++) {
      const bands: ImageBitmap[] = [];
      const pageTop = page * PAGE_HEIGHT_PX;
      const shown = await pictures.reaching(pageTop, pageTop + PAGE_HEIGHT_PX);
      for (const [n, canvas] of canvases.entries()) {
        await nextTurn();
        if (n === 0) stopIfCancelled();
        const top = pageTop + edges[n] / SCALE;
        bands.push(drawnRows(canvas, image, top, canvas.height / SCALE, SCALE, background, shown));
      }
      encoded.push(encodeJpeg(bands, width, pageHeight, JPEG_QUALITY));
    }
    stopIfCancelled();
    const jpegs = await Promise.all(encoded);
    const pdf = new jsPDF({ orientation: "portrait", unit: "mm", format: "a4" });
    for (const [index, jpeg] of jpegs.entries()) {
      if (index > 0) {
        await nextTurn();
        pdf.addPage();
      }
      // JPEG goes into the PDF as it is; a PNG would be decoded and packed again.
      pdf.addImage(jpeg, "JPEG", 0, 0, PAGE_WIDTH_MM, PAGE_HEIGHT_MM);
    }
    await writeBytesFile(path, new Uint8Array(pdf.output("arraybuffer")));
    return pictures.undrawn;
  } finally {
    // Encodings still under way after a failure end unread.
    for (const jpeg of encoded) jpeg.catch(() => {});
    pictures.close();
  }
}
