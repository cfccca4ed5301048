import { useEffect, useRef, useState, type Ref } from "react";
import { useI18n } from "../i18n";
import "./account.css";
import { Modal } from "../platform/Modal";
import type { ShowToast } from "../platform/toasts";
import { useEscapeToDismiss } from "../platform/useEscapeToDismiss";
import { useFocusTrap } from "../platform/useFocusTrap";
import { useEnterprise } from "./EnterpriseProvider";
import { rejectionText } from "./passwordRule";

interface LabelledInputProps {
  label: string;
  value: string;
  onChange: (value: string) => void;
  onEnter: () => void;
  placeholder?: string;
  type?: "text" | "password";
  inputRef?: Ref<HTMLInputElement>;
}

function LabelledInput({ label, value, onChange, onEnter, placeholder, type = "text", inputRef }: LabelledInputProps) {
  return (
    <label className="account-label">
      <span>{label}</span>
      <input
        ref={inputRef}
        type={type}
        className="account-input"
        placeholder={placeholder}
        value={value}
        onChange={(event) => onChange(event.target.value)}
        onKeyDown={(event) => event.key === "Enter" && onEnter()}
      />
    </label>
  );
}

export interface EnterpriseLoginDialogProps {
  visible: boolean;
  onClose: () => void;
  onToast: ShowToast;
}

// Logs in with the organisation code, account and password; the gateway's
// address is the installation's default. Stays mounted while hidden, so the
// code and the account are kept for the next opening.
export function EnterpriseLoginDialog({ visible, onClose, onToast }: EnterpriseLoginDialogProps) {
  const { t } = useI18n();
  const { login } = useEnterprise();
  const [code, setCode] = useState("");
  const [account, setAccount] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const trap = useFocusTrap(visible);
  const codeField = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (visible) codeField.current?.focus();
  }, [visible]);

  const close = () => {
    setPassword("");
    onClose();
  };
  useEscapeToDismiss(visible, close);

  if (!visible) return null;
  const ready = code.trim() !== "" && account.trim() !== "" && password !== "";

  const submit = async () => {
    if (busy || !ready) return;
    setBusy(true);
    try {
      await login(code.trim(), account.trim(), password);
      onToast(t("enterprise.loginSuccess"));
      setCode("");
      setAccount("");
      setPassword("");
      onClose();
    } catch (error) {
      onToast(rejectionText(error, t("enterprise.loginFailed")));
    } finally {
      setBusy(false);
    }
  };
  const onEnter = () => void submit();

  return (
    <Modal title={t("enterprise.login")} onClose={close} className="account-login" boxRef={trap}>
      <p className="account-login-hint">{t("enterprise.loginHint")}</p>
      <LabelledInput label={t("enterprise.orgCode")} value={code} onChange={setCode} onEnter={onEnter} placeholder="ACME" inputRef={codeField} />
      <LabelledInput label={t("enterprise.account")} value={account} onChange={setAccount} onEnter={onEnter} placeholder="jane.doe" />
      <LabelledInput label={t("enterprise.password")} value={password} onChange={setPassword} onEnter={onEnter} type="password" />
      <div className="account-actions">
        <button type="button" className="toolbar-btn" onClick={close}>
          {t("enterprise.skip")}
        </button>
        <button type="button" className="toolbar-btn toolbar-btn-accent" disabled={busy || !ready} onClick={() => void submit()}>
          {busy ? t("enterprise.loggingIn") : t("enterprise.login")}
        </button>
      </div>
    </Modal>
  );
}
