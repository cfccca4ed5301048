// The PDF: the rendered document drawn off-screen onto one tall canvas and
// sliced onto portrait A4 pages. Its text is therefore not selectable.
import { renderMarkdown } from "../renderMarkdown";
import { chooseSavePath } from "./exportFormats";
import { writePlainColours } from "./plainColours";
import { writeBytesFile } from "./writeBytesFile";

const PAGE_WIDTH_MM = 210;
const PAGE_HEIGHT_MM = 297;
const DARK_BACKGROUND = "#1a1918";

// Where the tall image sits on each page: page n shows the n-th 297 mm slice.
export function pageOffsets(imageHeightMm: number): number[] {
  const offsets = [0];
  for (let remaining = imageHeightMm - PAGE_HEIGHT_MM; remaining > 0; remaining -= PAGE_HEIGHT_MM) {
    offsets.push(offsets[offsets.length - 1] - PAGE_HEIGHT_MM);
  }
  return offsets;
}

function offscreenCopy(text: string, themeId: string): HTMLElement {
  const block = document.createElement("div");
  const background = themeId === "dark" ? DARK_BACKGROUND : "#fff";
  block.style.cssText = `position:absolute;left:-9999px;top:0;width:820px;padding:40px;background:${background};`;
  const article = document.createElement("article");
  article.className = `md-body theme-${themeId}`;
  // Drawn at once: mid-way through its fade-in it would come out pale.
  article.style.animation = "none";
  article.innerHTML = renderMarkdown(text);
  block.append(article);
  return block;
}

export async function exportPdf(text: string, themeId: string, _fileName: string, defaultPath: string): Promise<void> {
  const path = await chooseSavePath("PDF", defaultPath);
  const block = offscreenCopy(text, themeId);
  // In the page, so that the live style sheets apply.
  document.body.append(block);
  try {
    // Text drawn before its font has arrived would be drawn in a fallback.
    await document.fonts.ready;
    writePlainColours(block);
    const [{ default: html2canvas }, { jsPDF }] = await Promise.all([import("html2canvas"), import("jspdf")]);
    const canvas = await html2canvas(block, {
      scale: 2,
      useCORS: true,
      backgroundColor: themeId === "dark" ? DARK_BACKGROUND : "#ffffff",
    });
    const pdf = new jsPDF({ orientation: "portrait", unit: "mm", format: "a4" });
    const imageHeight = (canvas.height * PAGE_WIDTH_MM) / canvas.width;
    const image = canvas.toDataURL("image/png");
    pageOffsets(imageHeight).forEach((offset, page) => {
      if (page > 0) pdf.addPage();
      // One compressed image object shared by every page: uncompressed, a
      // long document made a PDF of tens of megabytes.
      pdf.addImage(image, "PNG", 0, offset, PAGE_WIDTH_MM, imageHeight, "document", "FAST");
    });
    await writeBytesFile(path, new Uint8Array(pdf.output("arraybuffer")));
  } finally {
    block.remove();
  }
}
