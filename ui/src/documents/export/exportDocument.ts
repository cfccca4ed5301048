// The single entry of document export: file names, the format's exporter and
// the error texts the main window tells apart.
import {
  EMPTY_DOCUMENT,
  EXPORT_CANCELLED,
  EXPORT_FAILED,
  EXPORT_FORMATS,
  type ExportFormat,
  IMAGES_NOT_DRAWN,
  UNSUPPORTED_FORMAT,
} from "./exportFormats";
import { exportHtml } from "./htmlExport";
import { exportPdf } from "./pdfExport";
import { exportPowerPoint } from "./powerPointExport";
import { exportWord } from "./wordExport";

// A long exporter stops between its steps once `signal` is aborted. It may
// answer with the images it could not carry, as the document names them.
export type Exporter = (
  text: string,
  themeId: string,
  fileName: string,
  defaultPath: string,
  signal?: AbortSignal,
) => Promise<string[] | void>;

const EXPORTERS: Readonly<Record<ExportFormat, Exporter>> = {
  HTML: exportHtml,
  PDF: exportPdf,
  DOCX: exportWord,
  PPTX: exportPowerPoint,
};

const isFormat = (format: string): format is ExportFormat => Object.hasOwn(EXPORT_FORMATS, format);

// The file name to show and the path to propose, derived from the document's
// path or name: same folder (separators as given), same stem, new extension.
export function exportNames(name: string, extension: string): { fileName: string; defaultPath: string } {
  const base = name || "document";
  const fileName = base.replaceAll("\\", "/").split("/").pop()!;
  const folder = base.slice(0, Math.max(base.lastIndexOf("/"), base.lastIndexOf("\\")) + 1);
  const stem = fileName.replace(/\.\w+$/, "");
  return { fileName, defaultPath: `${folder}${stem}.${extension}` };
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export async function exportDocument(
  format: string,
  text: string,
  themeId: string,
  name: string,
  onProgress: (line: string) => void,
  signal: AbortSignal,
): Promise<string> {
  if (!text.trim()) throw new Error(EMPTY_DOCUMENT);
  try {
    if (!isFormat(format)) throw new Error(UNSUPPORTED_FORMAT + format);
    const texts = EXPORT_FORMATS[format];
    if (signal.aborted) throw new Error(EXPORT_CANCELLED);
    const { fileName, defaultPath } = exportNames(name, texts.extension);
    onProgress(texts.progress);
    const missing = await EXPORTERS[format](text, themeId, fileName, defaultPath, signal);
    return missing?.length ? `${texts.success}. ${IMAGES_NOT_DRAWN}${missing.join(", ")}` : texts.success;
  } catch (error) {
    const message = messageOf(error);
    if (message === EXPORT_CANCELLED || message.includes("Unsupported")) throw new Error(message);
    console.error("Export failed:", error);
    throw new Error(EXPORT_FAILED);
  }
}
