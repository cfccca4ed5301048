import type { ReactNode } from "react";
import { LANGUAGES, useI18n, type Language } from "../i18n";
import { ThemeTable, type ThemeId } from "../platform/themes";

const LANGUAGE_NAMES: Record<Language, string> = { zh: "中文", en: "English" };

function ChoiceRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div style={{ display: "flex", alignItems: "center", gap: 12, marginBottom: 16 }}>
      <span style={{ minWidth: 48, fontSize: 12.5, color: "var(--text-2)" }}>{label}</span>
      <div style={{ display: "flex", gap: 8 }}>{children}</div>
    </div>
  );
}

function Choice({ current, onClick, children }: { current: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-pressed={current}
      onClick={onClick}
      style={{
        padding: "6px 12px",
        fontSize: 12,
        fontFamily: "inherit",
        border: "none",
        borderRadius: 4,
        cursor: "pointer",
        color: current ? "#fff" : "var(--text-2)",
        background: current ? "var(--color-accent)" : "var(--sidebar-bg)",
      }}
    >
      {children}
    </button>
  );
}

export interface AppearanceTabProps {
  themeId: ThemeId;
  onSetTheme: (theme: ThemeId) => void;
  // The enterprise login entry, shown at the foot while no session exists.
  footer?: ReactNode;
}

export function AppearanceTab({ themeId, onSetTheme, footer }: AppearanceTabProps) {
  const { t, lang, setLang } = useI18n();
  return (
    <div>
      <ChoiceRow label={t("settings.theme")}>
        {ThemeTable.map((theme) => (
          <Choice key={theme.id} current={theme.id === themeId} onClick={() => onSetTheme(theme.id)}>
            {t(theme.labelKey)}
          </Choice>
        ))}
      </ChoiceRow>
      <ChoiceRow label={t("settings.language")}>
        {LANGUAGES.map((language) => (
          <Choice key={language} current={language === lang} onClick={() => setLang(language)}>
            {LANGUAGE_NAMES[language]}
          </Choice>
        ))}
      </ChoiceRow>
      {footer}
    </div>
  );
}
