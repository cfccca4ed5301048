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
import { copySvg, drawnRows, inheritedText, type Picture, svgImage } from "./pageImage";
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

// A see-through pixel that holds a picture's place in the copy.
const PLACE_HOLDER = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

interface LaidOutCopy {
  copy: HTMLElement;
  height: number;
  // Drawn over the copy from their decoded bitmaps: an image nested in the
  // copy's SVG image is decoded on the engine's own time, and a large one
  // comes out blank.
  pictures: Picture[];
  // The addresses, as the document gives them, of the images that cannot be drawn.
  undrawn: string[];
}

// The image decoded at `width` × `height` px; null when it cannot be.
async function decodedAt(image: HTMLImageElement, width: number, height: number): Promise<ImageBitmap | null> {
  try {
    await image.decode();
    if (!image.naturalWidth || width < 1 || height < 1) return null;
    return await createImageBitmap(image, { resizeWidth: Math.round(width), resizeHeight: Math.round(height), resizeQuality: "high" });
  } catch {
    return null;
  }
}

// Each image's place in the copy, and its bitmap at the size it is drawn;
// the copy keeps only a see-through stand-in of the same size.
async function takenOutPictures(copy: HTMLElement, addresses: Map<HTMLImageElement, string>): Promise<Pick<LaidOutCopy, "pictures" | "undrawn">> {
  const origin = copy.getBoundingClientRect();
  const placed = Array.from(copy.querySelectorAll("img"), (image) => {
    const box = image.getBoundingClientRect();
    return { image, x: box.left - origin.left, y: box.top - origin.top, width: box.width, height: box.height };
  });
  const pictures: Picture[] = [];
  const undrawn: string[] = [];
  for (const { image, x, y, width, height } of placed) {
    // One laid out with no size is drawn by nobody; unless it never loaded, that is what the document asks.
    if (width < 1 || height < 1) {
      if (!image.naturalWidth) undrawn.push(addresses.get(image) ?? "");
      continue;
    }
    const bitmap = await decodedAt(image, width * SCALE, height * SCALE);
    if (!bitmap) {
      undrawn.push(addresses.get(image) ?? image.getAttribute("src") ?? "");
      continue;
    }
    pictures.push({ bitmap, x, y, width, height });
    image.style.boxSizing = "border-box";
    image.style.width = `${width}px`;
    image.style.height = `${height}px`;
    image.style.visibility = "hidden";
    image.src = PLACE_HOLDER;
  }
  return { pictures, undrawn };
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
  let taken: Pick<LaidOutCopy, "pictures" | "undrawn">;
  try {
    await Promise.all(Array.from(article.querySelectorAll("img"), (image) => image.decode().catch(() => {})));
    // Laid out, so that the faces its text needs are asked for; measured once they are in.
    copy.getBoundingClientRect();
    await document.fonts.ready;
    for (const [property, value] of inheritedText(copy)) copy.style.setProperty(property, value);
    height = copy.getBoundingClientRect().height;
    taken = await takenOutPictures(copy, addresses);
  } finally {
    copy.remove();
  }
  // At the image's top left.
  copy.style.position = "static";
  return { copy, height, ...taken };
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
  const { copy, height, pictures, undrawn } = await laidOutCopy(text, themeId, documentPathOf(defaultPath));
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
      for (const [n, canvas] of canvases.entries()) {
        await nextTurn();
        if (n === 0) stopIfCancelled();
        const top = page * PAGE_HEIGHT_PX + edges[n] / SCALE;
        bands.push(drawnRows(canvas, image, top, canvas.height / SCALE, SCALE, background, pictures));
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
    return undrawn;
  } finally {
    // Encodings still under way after a failure end unread.
    for (const jpeg of encoded) jpeg.catch(() => {});
    for (const { bitmap } of pictures) bitmap.close();
  }
}
