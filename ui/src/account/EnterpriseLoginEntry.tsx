import { useI18n } from "../i18n";
import "./account.css";
import { useEnterprise } from "./EnterpriseProvider";

export interface EnterpriseLoginEntryProps {
  onCloseSettings: () => void;
  onOpenLogin: () => void;
}

// The settings' way to the login dialog, shown only while no session exists.
export function EnterpriseLoginEntry({ onCloseSettings, onOpenLogin }: EnterpriseLoginEntryProps) {
  const { t } = useI18n();
  const { isEnterprise } = useEnterprise();
  if (isEnterprise) return null;
  return (
    <div className="account-entry">
      <hr className="account-divider" />
      <div className="account-entry-row">
        <span className="account-title">{t("enterprise.sectionTitle")}</span>
        <button
          type="button"
          className="toolbar-btn"
          onClick={() => {
            onCloseSettings();
            onOpenLogin();
          }}
        >
          {t("enterprise.login")}
        </button>
      </div>
    </div>
  );
}
