// The four export formats and what the user sees of each. These texts are
// English in both interface languages.
import { saveDialog } from "../../platform/nativeApi";

export type ExportFormat = "HTML" | "PDF" | "DOCX" | "PPTX";

interface FormatTexts {
  dialogTitle: string;
  filterName: string;
  extension: string;
  progress: string;
  success: string;
}

export const EXPORT_FORMATS: Readonly<Record<ExportFormat, FormatTexts>> = {
  HTML: { dialogTitle: "Export HTML", filterName: "HTML", extension: "html", progress: "Writing HTML...", success: "Exported as HTML" },
  PDF: { dialogTitle: "Export PDF", filterName: "PDF", extension: "pdf", progress: "Rendering...", success: "Exported as PDF" },
  DOCX: { dialogTitle: "Export Word", filterName: "Word", extension: "docx", progress: "Building document...", success: "Exported as Word" },
  PPTX: { dialogTitle: "Export PPT", filterName: "PowerPoint", extension: "pptx", progress: "Creating slides...", success: "Exported as PPT" },
};

export const EXPORT_CANCELLED = "Export cancelled";
export const EMPTY_DOCUMENT = "Cannot export empty document";
export const EXPORT_FAILED = "Export failed, please retry";
export const UNSUPPORTED_FORMAT = "Unsupported format: ";
export const IMAGES_NOT_DRAWN = "Images that could not be drawn: ";

// Every exporter starts here: the path the user chose, or the cancellation.
export async function chooseSavePath(format: ExportFormat, defaultPath: string): Promise<string> {
  const { dialogTitle, filterName, extension } = EXPORT_FORMATS[format];
  const path = await saveDialog({ title: dialogTitle, defaultPath, filters: [{ name: filterName, extensions: [extension] }] });
  if (!path) throw new Error(EXPORT_CANCELLED);
  return path;
}

// The title of Office documents: the file name less a final ".md".
export function documentTitle(fileName: string): string {
  return fileName.replace(/\.md$/, "");
}

// The proposed path lies in the document's folder, so it places the
// document's relative images too; a bare name tells no folder.
export function documentPathOf(defaultPath: string): string {
  return defaultPath.startsWith("/") ? defaultPath : "";
}
