// PDF pages drawn onto a canvas by pdf.js, whose worker is a module of the
// built-in assets.
import { GlobalWorkerOptions, RenderingCancelledException, getDocument, type PDFDocumentProxy, type RenderTask } from "pdfjs-dist";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";
import { useEffect, useRef, useState } from "react";
import { useI18n, type TranslationKey } from "../../i18n";
import { PDF_SCALE, stepWithin } from "./limits";

GlobalWorkerOptions.workerSrc = workerUrl;

export default function PdfViewer({ src, data }: { src: string; data?: Uint8Array }) {
  const { t } = useI18n();
  const [pdf, setPdf] = useState<PDFDocumentProxy | null>(null);
  const [pageCount, setPageCount] = useState(0);
  const [page, setPage] = useState(1);
  const [scale, setScale] = useState(1.5);
  const [error, setError] = useState<TranslationKey | "">("");
  const canvas = useRef<HTMLCanvasElement>(null);

  useEffect(() => {
    setError("");
    setPdf(null);
    setPageCount(0);
    // pdf.js hands its input to the worker; it gets a copy so that the
    // document's bytes stay usable for the next load.
    const task = getDocument(data ? { data: data.slice() } : { url: src });
    let live = true;
    task.promise.then(
      (loaded) => {
        if (!live) return;
        setPdf(loaded);
        setPageCount(loaded.numPages);
        setPage(1);
      },
      () => live && setError("viewer.pdfLoadFailed"),
    );
    return () => {
      live = false;
      void task.destroy();
    };
  }, [src, data]);

  useEffect(() => {
    if (!pdf || pageCount === 0) return;
    let running: RenderTask | null = null;
    let live = true;
    pdf
      .getPage(page)
      .then((loaded) => {
        const target = canvas.current;
        if (!live || !target) return;
        const viewport = loaded.getViewport({ scale });
        target.width = viewport.width;
        target.height = viewport.height;
        running = loaded.render({ canvas: target, viewport });
        return running.promise;
      })
      .catch((failure: unknown) => {
        // A draw overtaken by another page or scale is cancelled, not failed.
        if (live && !(failure instanceof RenderingCancelledException)) setError("viewer.renderFailed");
      });
    return () => {
      live = false;
      running?.cancel();
    };
  }, [pdf, pageCount, page, scale]);

  if (error) return <div className="viewer-message">{t(error)}</div>;
  return (
    <div className="view-scroll pdf-viewer">
      <canvas ref={canvas} className="pdf-canvas" />
      {pageCount > 0 && (
        <div className="viewer-controls pdf-controls">
          <button type="button" className="viewer-btn" disabled={page <= 1} onClick={() => setPage(page - 1)}>
            {t("viewer.prevPage")}
          </button>
          <span>{`${page} / ${pageCount}`}</span>
          <button type="button" className="viewer-btn" disabled={page >= pageCount} onClick={() => setPage(page + 1)}>
            {t("viewer.nextPage")}
          </button>
          <span>|</span>
          <button type="button" className="viewer-btn" onClick={() => setScale(stepWithin(scale, -0.25, PDF_SCALE))}>
            -
          </button>
          <span>{Math.round(scale * 100)}%</span>
          <button type="button" className="viewer-btn" onClick={() => setScale(stepWithin(scale, 0.25, PDF_SCALE))}>
            +
          </button>
        </div>
      )}
    </div>
  );
}
