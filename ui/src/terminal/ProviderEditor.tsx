// The form of one provider: its name, its variables (values masked unless
// revealed), imports from the system's and the shell files' variables, and
// the default flag.
import { useState } from "react";
import { useI18n } from "../i18n";
import { getShellEnvVars, getSystemEnvVars, type EnvVar } from "../platform/nativeApi";
import { chooseVariable, editedProvider, pickerEntries, shortValue, STORE_UNAVAILABLE, type TerminalProvider } from "./providers";

export interface ProviderEditorProps {
  provider: TerminalProvider;
  onSave: (provider: TerminalProvider) => void;
  onCancel: () => void;
}

export function ProviderEditor({ provider, onSave, onCancel }: ProviderEditorProps) {
  const { t } = useI18n();
  const [name, setName] = useState(provider.name);
  const [rows, setRows] = useState<EnvVar[]>(provider.envVars.length ? provider.envVars : [{ key: "", value: "" }]);
  const [isDefault, setIsDefault] = useState(provider.isDefault);
  const [entries, setEntries] = useState<[string, string][]>([]);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [filter, setFilter] = useState("");
  const [revealed, setRevealed] = useState<Set<number>>(new Set());

  const setRow = (index: number, change: Partial<EnvVar>) =>
    setRows(rows.map((row, i) => (i === index ? { ...row, ...change } : row)));
  const toggleReveal = (index: number) => {
    const next = new Set(revealed);
    if (!next.delete(index)) next.add(index);
    setRevealed(next);
  };
  const openPicker = (load: () => Promise<[string, string][]>) =>
    load().then((list) => {
      setEntries(list);
      setPickerOpen(true);
    }, () => {});
  const confirm = () => {
    const saved = editedProvider(provider, name, rows, isDefault);
    if (saved) onSave(saved);
  };

  return (
    <div className="provider-editor">
      <label className="provider-label">
        {t("providers.name")}
        <input className="ai-config-input" value={name} placeholder="e.g. OpenAI" onChange={(e) => setName(e.target.value)} />
      </label>
      <div className="provider-label">{t("providers.envVars")}</div>
      {rows.map((row, index) => (
        <div key={index} className="provider-var-row">
          <input
            className="ai-config-input"
            value={row.key}
            placeholder={t("providers.key")}
            aria-label={t("providers.key")}
            onChange={(e) => setRow(index, { key: e.target.value })}
          />
          <input
            className="ai-config-input"
            type={revealed.has(index) ? "text" : "password"}
            value={row.value}
            placeholder={row.unknown ? STORE_UNAVAILABLE : t("providers.value")}
            title={row.unknown ? STORE_UNAVAILABLE : undefined}
            aria-label={t("providers.value")}
            autoComplete="off"
            onChange={(e) => setRow(index, { value: e.target.value, unknown: undefined })}
          />
          <button
            type="button"
            className="provider-small-btn"
            title={revealed.has(index) ? "Hide" : "Show"}
            onClick={() => toggleReveal(index)}
          >
            {revealed.has(index) ? "👁" : "···"}
          </button>
          <button
            type="button"
            className="provider-small-btn provider-remove"
            onClick={() => setRows(rows.filter((_, i) => i !== index))}
          >
            ✕
          </button>
        </div>
      ))}
      <div className="provider-actions">
        <button type="button" className="provider-btn" onClick={() => setRows([...rows, { key: "", value: "" }])}>
          {"+ " + t("providers.addVar")}
        </button>
        <button type="button" className="provider-btn" onClick={() => void openPicker(getSystemEnvVars)}>
          {t("providers.importEnv")}
        </button>
        <button type="button" className="provider-btn" onClick={() => void openPicker(getShellEnvVars)}>
          {t("providers.importShell")}
        </button>
      </div>
      {pickerOpen && (
        <div className="provider-picker">
          <input
            className="ai-config-input"
            value={filter}
            placeholder="Filter..."
            onChange={(e) => setFilter(e.target.value)}
          />
          <div className="provider-picker-list">
            {pickerEntries(entries, filter).map(([key, value], index) => (
              <button
                key={`${key}-${index}`}
                type="button"
                className="terminal-menu-item provider-picker-entry"
                onClick={() => setRows(chooseVariable(rows, key, value))}
              >
                <span className="provider-picker-name">{key}</span>
                <span className="provider-picker-value">{shortValue(value)}</span>
              </button>
            ))}
          </div>
        </div>
      )}
      <label className="provider-default">
        <input type="checkbox" checked={isDefault} onChange={(e) => setIsDefault(e.target.checked)} />
        {t("providers.default")}
      </label>
      <div className="provider-actions provider-confirm-row">
        <button type="button" className="provider-btn" onClick={onCancel}>
          {t("providers.cancel")}
        </button>
        <button type="button" className="provider-btn primary" onClick={confirm}>
          {t("providers.confirm")}
        </button>
      </div>
    </div>
  );
}
