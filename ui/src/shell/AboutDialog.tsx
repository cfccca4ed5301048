import { useI18n, type TranslationKey } from "../i18n";
import { modKeyLabel, shiftKeyLabel } from "../i18n/platform";
import { APP_VERSION, FEEDBACK_ADDRESS, WEBSITE_ADDRESS } from "./about";
import { Modal } from "../platform/Modal";

export const ABOUT_SHORTCUTS: { keys: string; textKey: TranslationKey }[] = [
  { keys: `${modKeyLabel}O`, textKey: "about.shortcut.open" },
  { keys: `${modKeyLabel}E`, textKey: "about.shortcut.edit" },
  { keys: `${modKeyLabel}S`, textKey: "about.shortcut.save" },
  { keys: `${modKeyLabel}F`, textKey: "about.shortcut.find" },
  { keys: `${modKeyLabel}${shiftKeyLabel}E`, textKey: "about.shortcut.export" },
  { keys: `${modKeyLabel}D`, textKey: "about.shortcut.devMode" },
  { keys: `${modKeyLabel}\``, textKey: "about.shortcut.terminal" },
  { keys: `${modKeyLabel}${shiftKeyLabel}L`, textKey: "about.shortcut.devConsole" },
  { keys: "Esc", textKey: "about.shortcut.exitEdit" },
];

const paragraph = { margin: 0, fontSize: 13, color: "var(--text-2)", lineHeight: 1.8 } as const;

export function AboutDialog({ onClose }: { onClose: () => void }) {
  const { t } = useI18n();
  return (
    <Modal title={t("about.title")} onClose={onClose} style={{ minWidth: 380, maxWidth: 440 }}>
      <p style={paragraph}>
        Quirel v{APP_VERSION} — {t("about.tagline")}
      </p>
      <p style={paragraph}>
        <span style={{ color: "var(--text-3)" }}>{t("about.website")}: </span>
        <span style={{ color: "var(--color-accent)" }}>{WEBSITE_ADDRESS}</span>
      </p>
      <p style={paragraph}>
        <span style={{ color: "var(--text-3)" }}>{t("about.feedback")}: </span>
        <span style={{ color: "var(--color-accent)" }}>{FEEDBACK_ADDRESS}</span>
      </p>
      <h4 style={{ margin: "20px 0 8px", fontSize: 13, fontWeight: 600, color: "var(--text)" }}>{t("about.shortcuts")}</h4>
      <table style={{ width: "100%", borderCollapse: "collapse", fontSize: 12.5 }}>
        <tbody>
          {ABOUT_SHORTCUTS.map(({ keys, textKey }) => (
            <tr key={textKey} style={{ borderBottom: "1px solid var(--border-s)" }}>
              <td
                style={{
                  padding: "4px 8px 4px 0",
                  fontFamily: "'JetBrains Mono', monospace",
                  color: "var(--text-3)",
                  whiteSpace: "nowrap",
                }}
              >
                {keys}
              </td>
              <td style={{ padding: "4px 0", color: "var(--text)" }}>{t(textKey)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </Modal>
  );
}
