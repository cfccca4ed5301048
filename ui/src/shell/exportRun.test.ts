import { describe, expect, it, vi } from "vitest";
import { EXPORT_CANCELLED } from "../documents/export/exportFormats";
import { runExport, type Exporter, type ExportRequest } from "./exportRun";

const request: ExportRequest = { format: "PDF", isMarkdown: true, text: "# a", themeId: "dark", name: "/w/a.md" };

function frameWith(exporter: Exporter) {
  const calls: string[] = [];
  return {
    calls,
    frame: {
      exporter,
      showToast: vi.fn(),
      translate: (key: string) => `t:${key}`,
      setLoading: (on: boolean) => calls.push(`loading ${on}`),
      setProgress: (line: string) => calls.push(`progress ${line}`),
      setCurrentExport: (controller: AbortController | null) => calls.push(controller ? "controller" : "no controller"),
    },
  };
}

describe("runExport", () => {
  it("passes the document to the exporter and shows its message", async () => {
    const exporter = vi.fn<Exporter>(async (_f, _t, _th, _n, onProgress) => {
      onProgress("Rendering page 1/2");
      return "Exported as PDF";
    });
    const { frame, calls } = frameWith(exporter);
    await runExport(request, frame);
    expect(exporter).toHaveBeenCalledWith("PDF", "# a", "dark", "/w/a.md", expect.any(Function), expect.any(AbortSignal));
    expect(frame.showToast).toHaveBeenCalledWith("Exported as PDF", "success");
    expect(calls).toEqual(["loading true", "controller", "progress Rendering page 1/2", "loading false", "progress ", "no controller"]);
  });

  it.each([
    ["a cancellation", new Error(EXPORT_CANCELLED), "t:toast.exportCancelled", "warning"],
    ["any other failure", new Error("canvas exploded"), "t:toast.exportFailed", "error"],
    ["a rejection that is no error", "Export cancelled", "t:toast.exportFailed", "error"],
  ])("ends %s in its toast and clears the busy state", async (_case, failure, text, severity) => {
    const { frame, calls } = frameWith(async () => Promise.reject(failure));
    await runExport(request, frame);
    expect(frame.showToast).toHaveBeenCalledWith(text, severity);
    expect(calls.slice(-3)).toEqual(["loading false", "progress ", "no controller"]);
  });

  it("starts nothing for a document that is not Markdown", async () => {
    const exporter = vi.fn<Exporter>();
    const { frame, calls } = frameWith(exporter);
    await runExport({ ...request, isMarkdown: false }, frame);
    expect(exporter).not.toHaveBeenCalled();
    expect(calls).toEqual([]);
    expect(frame.showToast).toHaveBeenCalledWith("t:toast.exportNotSupported", "warning");
  });

  it("aborts the signal through the stored controller", async () => {
    let controller: AbortController | null = null;
    const { frame } = frameWith(
      (_f, _t, _th, _n, _p, signal) =>
        new Promise((_, reject) => signal.addEventListener("abort", () => reject(new Error(EXPORT_CANCELLED)))),
    );
    const run = runExport(request, { ...frame, setCurrentExport: (c) => (controller = c ?? controller) });
    controller!.abort();
    await run;
    expect(frame.showToast).toHaveBeenCalledWith("t:toast.exportCancelled", "warning");
  });
});
