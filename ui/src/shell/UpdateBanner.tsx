import { useI18n } from "../i18n";
import { StarIcon } from "../platform/icons";

export interface UpdateBannerProps {
  version: string;
  installing: boolean;
  onLater: () => void;
  onUpdate: () => void;
}

const smallButton = { padding: "4px 12px", borderRadius: 6, fontSize: 12, cursor: "pointer", border: "none" } as const;

export function UpdateBanner({ version, installing, onLater, onUpdate }: UpdateBannerProps) {
  const { t } = useI18n();
  return (
    <div
      style={{
        position: "fixed",
        left: 0,
        right: 0,
        bottom: 0,
        zIndex: 1000,
        display: "flex",
        alignItems: "center",
        gap: 10,
        padding: "10px 20px",
        fontSize: 13,
        color: "#fff",
        background: "var(--color-accent)",
        boxShadow: "0 -2px 12px rgba(0,0,0,.15)",
      }}
    >
      <span style={{ display: "inline-flex", opacity: 0.9 }}>
        <StarIcon />
      </span>
      <span style={{ fontWeight: 500 }}>{t("update.banner", { version })}</span>
      <span style={{ flex: 1 }} />
      {installing ? (
        <span style={{ fontSize: 12, opacity: 0.85 }}>{t("update.installing")}</span>
      ) : (
        <>
          <button type="button" onClick={onLater} style={{ ...smallButton, color: "#fff", background: "rgba(255,255,255,.15)" }}>
            {t("update.later")}
          </button>
          <button
            type="button"
            onClick={onUpdate}
            style={{ ...smallButton, padding: "4px 14px", fontWeight: 600, color: "var(--color-accent)", background: "#fff" }}
          >
            {t("update.now")} →
          </button>
        </>
      )}
    </div>
  );
}
