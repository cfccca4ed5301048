// The settings page of terminal providers: the list, the editor, and the
// import of shell functions that export variables.
import { useEffect, useState } from "react";
import { useI18n } from "../i18n";
import {
  loadTerminalProviders,
  parseShellFunctions,
  saveTerminalProviders,
  type ShellFunction,
} from "../platform/nativeApi";
import type { ShowToast } from "../platform/toasts";
import { ProviderEditor } from "./ProviderEditor";
import { importedProviderId, saveProvider, type TerminalProvider } from "./providers";
import "./terminal.css";

const NEW_PROVIDER: TerminalProvider = { id: "", name: "", envVars: [{ key: "", value: "" }], isDefault: false };

export function ProvidersTab({ onToast }: { onToast: ShowToast }) {
  const { t } = useI18n();
  const [providers, setProviders] = useState<TerminalProvider[]>([]);
  const [editing, setEditing] = useState<{ provider: TerminalProvider; adding: boolean } | null>(null);
  const [functions, setFunctions] = useState<ShellFunction[] | null>(null);

  useEffect(() => {
    loadTerminalProviders().then(setProviders, () => {});
  }, []);

  const store = (list: TerminalProvider[]) => {
    setProviders(list);
    void saveTerminalProviders(list).catch(() => {});
  };
  const save = (saved: TerminalProvider) => {
    if (!editing) return;
    store(saveProvider(providers, saved, editing.adding));
    setEditing(null);
    onToast(t("providers.saved"));
  };
  const remove = (provider: TerminalProvider) => {
    if (!window.confirm(t("providers.deleteConfirm"))) return;
    store(providers.filter((other) => other.id !== provider.id));
  };
  const openImport = () =>
    parseShellFunctions().then(
      (found) => setFunctions(found.filter((fn) => !providers.some((provider) => provider.name === fn.name))),
      () => {},
    );
  const importFunction = (fn: ShellFunction) => {
    const provider: TerminalProvider = {
      id: importedProviderId(),
      name: fn.name,
      envVars: fn.env_vars.map(([key, value]) => ({ key, value })),
      isDefault: false,
    };
    store([...providers, provider]);
    setFunctions((list) => list?.filter((other) => other !== fn) ?? null);
    onToast(`${fn.name} imported`);
  };

  return (
    <div className="providers-tab">
      <h4 className="providers-title">{t("providers.title")}</h4>
      {providers
        .filter((provider) => editing?.adding || provider.id !== editing?.provider.id)
        .map((provider) => (
          <div key={provider.id} className="provider-row">
            <div className="provider-row-text">
              <div className="provider-row-name">
                {provider.name}
                {provider.isDefault && <span className="provider-badge">default</span>}
              </div>
              <div className="provider-row-keys">
                {provider.envVars.length ? provider.envVars.map((row) => row.key).join(", ") : "—"}
              </div>
            </div>
            <button
              type="button"
              className="provider-btn"
              onClick={() =>
                setEditing({ provider: { ...provider, envVars: provider.envVars.map((row) => ({ ...row })) }, adding: false })
              }
            >
              Edit
            </button>
            <button type="button" className="provider-small-btn provider-remove" onClick={() => remove(provider)}>
              ✕
            </button>
          </div>
        ))}
      {editing ? (
        <ProviderEditor
          key={editing.provider.id || "new"}
          provider={editing.provider}
          onSave={save}
          onCancel={() => setEditing(null)}
        />
      ) : (
        <div className="provider-actions">
          <button type="button" className="provider-btn" onClick={() => setEditing({ provider: NEW_PROVIDER, adding: true })}>
            {"+ " + t("providers.add")}
          </button>
          <button type="button" className="provider-btn" onClick={() => void openImport()}>
            {t("providers.importRC")}
          </button>
        </div>
      )}
      {functions && (
        <div className="provider-import">
          <div className="provider-import-head">
            <span>{t("providers.importRCTitle")}</span>
            <button type="button" className="provider-small-btn" onClick={() => setFunctions(null)}>
              ×
            </button>
          </div>
          {functions.length === 0 && <div className="provider-row-keys">{t("providers.noFunctions")}</div>}
          {functions.map((fn) => (
            <div key={fn.name} className="provider-row">
              <div className="provider-row-text">
                <div className="provider-row-name">{fn.name}</div>
                <div className="provider-row-keys">{fn.env_vars.map(([key]) => key).join(", ")}</div>
              </div>
              <button type="button" className="provider-btn" onClick={() => importFunction(fn)}>
                {t("providers.import")}
              </button>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
