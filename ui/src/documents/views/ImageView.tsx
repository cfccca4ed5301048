// An image with zoom by wheel and buttons, between 10 % and 500 %. Its
// header is read first: an image too large to decode is refused with a
// message, and one that is shown is decoded off the page's thread.
import { useEffect, useState, type WheelEvent } from "react";
import { useI18n } from "../../i18n";
import { imageVerdict, MAX_IMAGE_FILE_BYTES, MAX_IMAGE_PIXELS, readImageHead, type ImageVerdict } from "./imageSize";
import { IMAGE_ZOOM, stepWithin } from "./limits";

// The verdict on the image at `src`, null while its head is read. An image
// whose head cannot be read is left to the web view, which then shows it as
// broken.
function useImageVerdict(src: string): ImageVerdict | null {
  const [verdict, setVerdict] = useState<{ src: string; verdict: ImageVerdict } | null>(null);
  useEffect(() => {
    const reading = new AbortController();
    readImageHead(src, reading.signal).then(
      ({ head, fileBytes }) => setVerdict({ src, verdict: imageVerdict(fileBytes, head) }),
      () => !reading.signal.aborted && setVerdict({ src, verdict: { shown: true } }),
    );
    return () => reading.abort();
  }, [src]);
  return verdict?.src === src ? verdict.verdict : null;
}

export function ImageView({ src }: { src: string }) {
  const { t } = useI18n();
  const verdict = useImageVerdict(src);
  if (verdict === null) return <div className="view-scroll image-view" />;
  if (!verdict.shown) {
    const message =
      verdict.reason === "file"
        ? t("viewer.imageFileTooLarge", { size: MAX_IMAGE_FILE_BYTES / 1048576 })
        : t("viewer.imageTooManyPixels", {
            width: verdict.size.width,
            height: verdict.size.height,
            limit: MAX_IMAGE_PIXELS / 1_000_000,
          });
    return (
      <div className="viewer-message" role="alert">
        {message}
      </div>
    );
  }
  return <ZoomedImage src={src} />;
}

function ZoomedImage({ src }: { src: string }) {
  const { t } = useI18n();
  const [zoom, setZoom] = useState(1);
  const change = (step: number) => setZoom((current) => stepWithin(current, step, IMAGE_ZOOM));
  const onWheel = (event: WheelEvent) => change(event.deltaY > 0 ? -0.1 : 0.1);
  return (
    <div className="view-scroll image-view">
      <div style={{ display: "flex", flexDirection: "column", alignItems: "center", gap: 16 }}>
        <img
          src={src}
          alt="Preview"
          decoding="async"
          onWheel={onWheel}
          style={{
            maxWidth: "100%",
            borderRadius: "var(--radius)",
            boxShadow: "var(--shadow-lg)",
            transform: `scale(${zoom})`,
            transformOrigin: "center",
          }}
        />
        <div className="viewer-controls">
          <button type="button" className="viewer-btn" onClick={() => change(-0.25)}>
            -
          </button>
          <span>{Math.round(zoom * 100)}%</span>
          <button type="button" className="viewer-btn" onClick={() => change(0.25)}>
            +
          </button>
          <button type="button" className="viewer-btn" onClick={() => setZoom(1)}>
            {t("viewer.reset")}
          </button>
        </div>
      </div>
    </div>
  );
}
