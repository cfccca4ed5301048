// An image with zoom by wheel and buttons, between 10 % and 500 %.
import { useState, type WheelEvent } from "react";
import { useI18n } from "../../i18n";
import { IMAGE_ZOOM, stepWithin } from "./limits";

export function ImageView({ src }: { src: string }) {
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
