import { useI18n } from "../i18n";
import "./account.css";
import type { ShowToast } from "../platform/toasts";
import { useEnterprise } from "./EnterpriseProvider";
import { checkPassword, rejectionText, type PasswordForm } from "./passwordRule";

export interface AccountTabProps {
  // The password form lives in the settings dialog, so it survives closing.
  form: PasswordForm;
  onFormChange: (form: PasswordForm) => void;
  busy: boolean;
  onBusyChange: (busy: boolean) => void;
  onToast: ShowToast;
  onShowAppearance: () => void;
}

export const EMPTY_PASSWORD_FORM: PasswordForm = { current: "", next: "", confirm: "" };

// The organisation and the user, the password change and the logout.
export function AccountTab({ form, onFormChange, busy, onBusyChange, onToast, onShowAppearance }: AccountTabProps) {
  const { t } = useI18n();
  const { session, logout, changePassword } = useEnterprise();
  if (!session) return null;
  const check = checkPassword(form, busy);

  const submit = async () => {
    onBusyChange(true);
    try {
      await changePassword(form.current, form.next);
      onToast(t("enterprise.passwordChanged"));
      onFormChange(EMPTY_PASSWORD_FORM);
    } catch (error) {
      onToast(rejectionText(error, t("enterprise.passwordChangeFailed")));
    } finally {
      onBusyChange(false);
    }
  };
  const leave = async () => {
    let tokenWaits: boolean;
    try {
      tokenWaits = await logout();
    } catch {
      return;
    }
    onToast(t(tokenWaits ? "enterprise.loggedOutTokenWaits" : "enterprise.loggedOut"));
    onShowAppearance();
  };

  const field = (key: keyof PasswordForm, placeholder: string) => (
    <input
      type="password"
      className="account-input"
      placeholder={placeholder}
      aria-label={placeholder}
      value={form[key]}
      onChange={(event) => onFormChange({ ...form, [key]: event.target.value })}
    />
  );

  return (
    <div className="account-page">
      <div className="account-org">
        <span className="account-org-name">{session.org_name}</span>
        <span className="account-badge">Enterprise</span>
      </div>
      <div className="account-lines">
        <div>{`${t("enterprise.name")}: ${session.employee_name}`}</div>
        <div>{`${t("enterprise.accountLabel")}: ${session.account}`}</div>
        <div>{`${t("enterprise.orgCodeLabel")}: ${session.org_code}`}</div>
      </div>
      <hr className="account-divider" />
      <div className="account-title">{t("enterprise.changePassword")}</div>
      <div className="account-fields">
        {field("current", t("enterprise.currentPassword"))}
        {field("next", t("enterprise.newPassword"))}
        {field("confirm", t("enterprise.confirmPassword"))}
      </div>
      <div className="account-actions">
        <button type="button" className="toolbar-btn toolbar-btn-accent" disabled={!check.canSubmit} onClick={() => void submit()}>
          {busy ? "..." : t("enterprise.changePassword")}
        </button>
      </div>
      {check.tooShort && <div className="account-hint">{t("enterprise.passwordMinLength")}</div>}
      {check.mismatch && <div className="account-hint">{t("enterprise.passwordMismatch")}</div>}
      <hr className="account-divider" />
      <button type="button" className="toolbar-btn account-logout" onClick={() => void leave()}>
        {t("enterprise.logout")}
      </button>
    </div>
  );
}
