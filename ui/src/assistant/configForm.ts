// The settings dialog's fields and the rules that turn them into an
// AiConfig: defaults for a first start, the key remembered per service
// address when switching presets, and the typed number boxes.
import { DEFAULT_SEARCH_PROVIDER, PROVIDER_PRESETS, type ProviderPreset } from "./presets";
import type { AiConfig } from "./types";

export const DEFAULT_TEMPERATURE = 0.7;
export const DEFAULT_MAX_TOKENS = 4096;

export interface ConfigForm {
  apiUrl: string;
  apiKey: string;
  model: string;
  // The number boxes hold the typed text; it is read when the form is used.
  temperature: string;
  maxTokens: string;
  systemPrompt: string;
  basePrompt: string;
  searchApiKey: string;
  searchProvider: string;
  rememberedKeys: Record<string, string>;
}

export function initialForm(config: AiConfig | null): ConfigForm {
  const first = PROVIDER_PRESETS[0];
  return {
    apiUrl: config?.api_url || first.api_url,
    apiKey: config?.api_key ?? "",
    model: config?.model || first.model,
    temperature: String(config?.temperature ?? DEFAULT_TEMPERATURE),
    maxTokens: String(config?.max_tokens || DEFAULT_MAX_TOKENS),
    systemPrompt: config?.system_prompt ?? "",
    basePrompt: config?.base_prompt ?? "",
    searchApiKey: config?.search_api_key ?? "",
    searchProvider: config?.search_provider || DEFAULT_SEARCH_PROVIDER,
    rememberedKeys: { ...(config?.provider_keys ?? {}) },
  };
}

// A decimal number; 0 when the text is not one.
export function readTemperature(text: string): number {
  const value = Number.parseFloat(text);
  return Number.isFinite(value) ? value : 0;
}

// A whole number; the default when the text is not one or is 0.
export function readMaxTokens(text: string): number {
  const value = Number.parseInt(text, 10);
  return Number.isFinite(value) && value !== 0 ? value : DEFAULT_MAX_TOKENS;
}

function knownKey(form: ConfigForm, given: AiConfig | null, apiUrl: string): string | undefined {
  return form.rememberedKeys[apiUrl] ?? given?.provider_keys?.[apiUrl];
}

// Whether a preset's button shows the dot: a key is known for its address.
export function presetHasKey(form: ConfigForm, given: AiConfig | null, preset: ProviderPreset): boolean {
  if (preset.api_url === "") return false;
  if (knownKey(form, given, preset.api_url)) return true;
  return preset.api_url === form.apiUrl && form.apiKey !== "";
}

export function choosePreset(form: ConfigForm, given: AiConfig | null, preset: ProviderPreset): ConfigForm {
  const rememberedKeys =
    form.apiUrl !== "" && form.apiKey !== "" ? { ...form.rememberedKeys, [form.apiUrl]: form.apiKey } : form.rememberedKeys;
  const next = { ...form, rememberedKeys, apiUrl: preset.api_url, model: preset.model };
  return { ...next, apiKey: knownKey(next, given, preset.api_url) ?? "" };
}

// The record the connection test sends: the fields as they stand.
export function formRecord(form: ConfigForm): AiConfig {
  return {
    api_url: form.apiUrl,
    api_key: form.apiKey,
    model: form.model,
    temperature: readTemperature(form.temperature),
    max_tokens: readMaxTokens(form.maxTokens),
    system_prompt: form.systemPrompt,
    base_prompt: form.basePrompt,
    search_api_key: form.searchApiKey,
    search_provider: form.searchProvider,
    provider_keys: { ...form.rememberedKeys },
  };
}

// The record a save stores: the current address remembers the current key,
// or forgets its entry when the key is empty.
export function savedRecord(form: ConfigForm): AiConfig {
  const keys = { ...form.rememberedKeys };
  if (form.apiKey !== "") keys[form.apiUrl] = form.apiKey;
  else delete keys[form.apiUrl];
  return { ...formRecord(form), provider_keys: keys };
}
