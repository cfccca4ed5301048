// One document export as the frame runs it: from the top bar's menu, the
// content view's context menu and Mod+Shift+E alike.
import { EXPORT_CANCELLED, type ExportFormat } from "../documents/export/exportFormats";
import type { ThemeId } from "../platform/themes";
import type { ShowToast } from "../platform/toasts";

// The exporter of the documents area: resolves with its success message.
export type Exporter = (
  format: ExportFormat,
  text: string,
  themeId: ThemeId,
  name: string,
  onProgress: (line: string) => void,
  signal: AbortSignal,
) => Promise<string>;

export interface ExportRequest {
  format: ExportFormat;
  isMarkdown: boolean;
  text: string;
  themeId: ThemeId;
  name: string;
}

export interface ExportFrame {
  exporter: Exporter;
  showToast: ShowToast;
  translate: (key: "toast.exportNotSupported" | "toast.exportCancelled" | "toast.exportFailed") => string;
  setLoading: (loading: boolean) => void;
  setProgress: (line: string) => void;
  setCurrentExport: (controller: AbortController | null) => void;
}

export async function runExport(request: ExportRequest, frame: ExportFrame): Promise<void> {
  if (!request.isMarkdown) {
    frame.showToast(frame.translate("toast.exportNotSupported"), "warning");
    return;
  }
  const controller = new AbortController();
  frame.setLoading(true);
  frame.setCurrentExport(controller);
  try {
    const message = await frame.exporter(
      request.format,
      request.text,
      request.themeId,
      request.name,
      frame.setProgress,
      controller.signal,
    );
    frame.showToast(message, "success");
  } catch (error) {
    if (error instanceof Error && error.message === EXPORT_CANCELLED) {
      frame.showToast(frame.translate("toast.exportCancelled"), "warning");
    } else {
      frame.showToast(frame.translate("toast.exportFailed"), "error");
    }
  } finally {
    frame.setLoading(false);
    frame.setProgress("");
    frame.setCurrentExport(null);
  }
}
