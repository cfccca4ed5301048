import { useState, type ReactNode } from "react";
import { useEnterprise } from "../account/EnterpriseProvider";
import { useI18n } from "../i18n";
import { Modal } from "../platform/Modal";
import { aiSaveConfig, aiTestConnection, aiTestSearch } from "../platform/nativeApi";
import { SecretsWaitingNote } from "../platform/SecretsWaitingNote";
import { choosePreset, formRecord, initialForm, presetHasKey, savedRecord, type ConfigForm } from "./configForm";
import {
  BASE_PROMPT_PRESETS,
  basePromptPresetOf,
  CUSTOM_PRESET_LABEL,
  DEFAULT_BASE_PROMPT,
  DEFAULT_SEARCH_PROVIDER,
  effectiveBasePrompt,
  PROVIDER_PRESETS,
  SEARCH_PROVIDERS,
} from "./presets";
import { SecretField } from "./SecretField";
import type { AiConfig } from "./types";

interface AiConfigDialogProps {
  config: AiConfig | null;
  onSave: (config: AiConfig) => void;
  onClose: () => void;
  onToast: (message: string) => void;
}

type Tab = "model" | "prompts" | "search";

const API_KEY_HINT = "sk-...";

function Field({ label, hint, children }: { label: string; hint?: string; children: ReactNode }) {
  return (
    <label className="ai-field">
      <span className="ai-field-label">{label}</span>
      {hint && <span className="ai-field-hint">{hint}</span>}
      {children}
    </label>
  );
}

// The assistant's settings: service, key, model and sampling, the prompts
// and the web-search service, with a test of each service.
export function AiConfigDialog({ config, onSave, onClose, onToast }: AiConfigDialogProps) {
  const { t, lang } = useI18n();
  const [form, setForm] = useState<ConfigForm>(() => initialForm(config));
  const [tab, setTab] = useState<Tab>("model");
  const [testing, setTesting] = useState(false);
  const { isEnterprise } = useEnterprise();
  const edit = (change: Partial<ConfigForm>) => setForm((current) => ({ ...current, ...change }));

  const failureText = (error: unknown, fallback: string) => (typeof error === "string" ? error : fallback);

  const runTest = async (test: () => Promise<string>) => {
    setTesting(true);
    try {
      onToast(await test());
    } catch (error) {
      onToast(failureText(error, t("aiConfig.connFailed")));
    } finally {
      setTesting(false);
    }
  };

  const testConnection = () => {
    if (form.apiUrl === "" || form.apiKey === "") return onToast(t("aiConfig.fillRequired"));
    void runTest(() => aiTestConnection(formRecord(form)));
  };

  const testSearch = () => {
    const keyed = form.searchProvider !== DEFAULT_SEARCH_PROVIDER;
    if (keyed && form.searchApiKey === "") return onToast(t("aiConfig.fillRequired"));
    void runTest(() => aiTestSearch(form.searchProvider, keyed ? form.searchApiKey : ""));
  };

  const save = async () => {
    if (!isEnterprise && (form.apiUrl === "" || form.model === "")) return onToast(t("aiConfig.fillAll"));
    const record = savedRecord(form);
    try {
      await aiSaveConfig(record);
    } catch (error) {
      onToast(failureText(error, t("aiConfig.saveFailed")));
      return;
    }
    onSave(record);
    onToast(t("aiConfig.saved"));
    onClose();
  };

  const effectiveBase = effectiveBasePrompt(form.basePrompt);
  const chosenBase = basePromptPresetOf(form.basePrompt);
  const searchOption = SEARCH_PROVIDERS.find((option) => option.id === form.searchProvider);

  // The organisation chooses the service; its models are picked in the chat header.
  const managedModelTab = (
    <div className="ai-field">
      <span className="ai-field-label">{t("enterprise.managedByOrg")}</span>
      <span className="ai-field-hint">{t("enterprise.modelHint")}</span>
    </div>
  );

  const modelTab = (
    <>
      <div className="ai-preset-row">
        {PROVIDER_PRESETS.map((preset) => (
          <button
            key={preset.label}
            type="button"
            className={`ai-preset-btn${preset.api_url === form.apiUrl ? " active" : ""}`}
            onClick={() => setForm(choosePreset(form, config, preset))}
          >
            {preset.label === CUSTOM_PRESET_LABEL ? t("aiConfig.custom") : preset.label}
            {presetHasKey(form, config, preset) && " ●"}
          </button>
        ))}
      </div>
      <Field label={t("aiConfig.apiUrl")}>
        <input
          className="ai-field-input"
          value={form.apiUrl}
          placeholder={PROVIDER_PRESETS[0].api_url}
          onChange={(event) => edit({ apiUrl: event.target.value })}
        />
      </Field>
      <Field label={t("aiConfig.apiKey")}>
        <SecretField label={t("aiConfig.apiKey")} value={form.apiKey} placeholder={API_KEY_HINT} onChange={(apiKey) => edit({ apiKey })} />
      </Field>
      <Field label={t("aiConfig.modelName")}>
        <input className="ai-field-input" value={form.model} placeholder="gpt-4o" onChange={(event) => edit({ model: event.target.value })} />
      </Field>
      <div className="ai-field-pair">
        <Field label="Temperature">
          <input
            className="ai-field-input"
            type="number"
            step={0.1}
            min={0}
            max={2}
            value={form.temperature}
            onChange={(event) => edit({ temperature: event.target.value })}
          />
        </Field>
        <Field label={t("aiConfig.maxTokens")}>
          <input
            className="ai-field-input"
            type="number"
            step={256}
            min={256}
            max={128000}
            value={form.maxTokens}
            onChange={(event) => edit({ maxTokens: event.target.value })}
          />
        </Field>
      </div>
    </>
  );

  const promptsTab = (
    <>
      <div className="ai-field">
        <span className="ai-field-label">{t("aiConfig.basePrompt")}</span>
        <span className="ai-field-hint">{t("aiConfig.basePromptHint")}</span>
        <div className="ai-preset-row">
          {BASE_PROMPT_PRESETS.map((preset) => (
            <button
              key={preset.id}
              type="button"
              className={`ai-preset-btn small${chosenBase?.id === preset.id ? " active" : ""}`}
              onClick={() => edit({ basePrompt: preset.prompt === DEFAULT_BASE_PROMPT ? "" : preset.prompt })}
            >
              {lang === "zh" ? preset.label_zh : preset.label}
            </button>
          ))}
        </div>
        <textarea
          className="ai-field-input ai-base-prompt"
          rows={8}
          aria-label={t("aiConfig.basePrompt")}
          value={effectiveBase}
          onChange={(event) => edit({ basePrompt: event.target.value === DEFAULT_BASE_PROMPT ? "" : event.target.value })}
        />
      </div>
      <Field label={t("aiConfig.systemPrompt")} hint={t("aiConfig.systemPromptHint")}>
        <textarea
          className="ai-field-input ai-role-prompt"
          rows={3}
          value={form.systemPrompt}
          placeholder={t("aiConfig.systemPromptPlaceholder")}
          onChange={(event) => edit({ systemPrompt: event.target.value })}
        />
      </Field>
    </>
  );

  const searchTab = (
    <>
      <div className="ai-field-label">{t("aiConfig.searchProvider")}</div>
      <div className="ai-search-options" role="radiogroup">
        {SEARCH_PROVIDERS.map((option) => (
          <label key={option.id} className={`ai-search-option${option.id === form.searchProvider ? " active" : ""}`}>
            <input
              type="radio"
              name="search-provider"
              checked={option.id === form.searchProvider}
              onChange={() => edit({ searchProvider: option.id })}
            />
            <span className="ai-search-option-label">{option.label}</span>
            <span className="ai-search-option-description">{option.description[lang]}</span>
          </label>
        ))}
      </div>
      {form.searchProvider !== DEFAULT_SEARCH_PROVIDER && (
        <Field label="API Key">
          <SecretField
            label="API Key"
            value={form.searchApiKey}
            placeholder={searchOption?.keyPlaceholder ?? "API Key"}
            onChange={(searchApiKey) => edit({ searchApiKey })}
          />
        </Field>
      )}
    </>
  );

  const tabs: [Tab, string][] = [
    ["model", t("aiConfig.modelSection")],
    ["prompts", t("aiConfig.sharedSection")],
    ["search", t("aiConfig.searchSection")],
  ];
  const testButton = (onTest: () => void) => (
    <button type="button" className="toolbar-btn" disabled={testing} onClick={onTest}>
      {testing ? t("aiConfig.testing") : t("aiConfig.test")}
    </button>
  );

  return (
    <Modal title={t("aiConfig.title")} onClose={onClose} className="settings-tabbed ai-config-dialog">
      <SecretsWaitingNote />
      <div className="settings-tab-nav" role="tablist">
        {tabs.map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            className={`settings-tab-btn${tab === id ? " active" : ""}`}
            onClick={() => setTab(id)}
          >
            {label}
          </button>
        ))}
      </div>
      <div className="settings-tab-content ai-config-content">
        {tab === "model" ? (isEnterprise ? managedModelTab : modelTab) : tab === "prompts" ? promptsTab : searchTab}
      </div>
      <div className="ai-dialog-buttons">
        {tab === "model" && !isEnterprise && testButton(testConnection)}
        {tab === "search" && testButton(testSearch)}
        <button type="button" className="toolbar-btn toolbar-btn-accent" onClick={() => void save()}>
          {t("aiConfig.save")}
        </button>
      </div>
    </Modal>
  );
}
