// The entries of the chat header's model menu and what choosing one does to
// the settings.
import { CUSTOM_PRESET_LABEL, PROVIDER_PRESETS } from "./presets";
import type { AiConfig } from "./types";

export interface ModelMenuEntry {
  label: string;
  model: string;
  // Set for preset entries; none for the configured model of no preset.
  apiUrl: string | null;
  enabled: boolean;
  highlighted: boolean;
}

// Every preset with a model, enabled when a key is known for its address,
// and the configured model when no preset has it.
export function presetMenu(config: AiConfig): ModelMenuEntry[] {
  const entries: ModelMenuEntry[] = PROVIDER_PRESETS.filter((preset) => preset.label !== CUSTOM_PRESET_LABEL).map(
    (preset) => ({
      label: preset.label,
      model: preset.model,
      apiUrl: preset.api_url,
      enabled: Boolean(config.provider_keys?.[preset.api_url]) || (preset.api_url === config.api_url && config.api_key !== ""),
      highlighted: preset.model === config.model && preset.api_url === config.api_url,
    }),
  );
  if (!PROVIDER_PRESETS.some((preset) => preset.model === config.model)) {
    entries.push({ label: config.model, model: config.model, apiUrl: null, enabled: true, highlighted: true });
  }
  return entries;
}

// The settings after choosing an entry, or null when the choice changes nothing.
export function chooseModel(config: AiConfig, entry: ModelMenuEntry): AiConfig | null {
  if (entry.apiUrl === null || !entry.enabled) return null;
  return {
    ...config,
    model: entry.model,
    api_url: entry.apiUrl,
    api_key: config.provider_keys?.[entry.apiUrl] ?? config.api_key,
  };
}
