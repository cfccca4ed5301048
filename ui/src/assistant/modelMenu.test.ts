import { describe, expect, it } from "vitest";
import { chooseModel, presetMenu } from "./modelMenu";
import { PROVIDER_PRESETS } from "./presets";
import type { AiConfig } from "./types";

const [openai, , qwen] = PROVIDER_PRESETS;
const config: AiConfig = {
  api_url: openai.api_url,
  api_key: "sk-open",
  model: "gpt-4o",
  temperature: 0.7,
  max_tokens: 4096,
  provider_keys: { [qwen.api_url]: "sk-qwen" },
};

describe("presetMenu", () => {
  it("lists every preset with a model, enabled when a key is known", () => {
    const menu = presetMenu(config);
    expect(menu.map((entry) => entry.label)).toEqual(["OpenAI", "DeepSeek", "Qwen", "Kimi", "GLM", "Doubao"]);
    expect(menu.map((entry) => entry.enabled)).toEqual([true, false, true, false, false, false]);
    expect(menu.filter((entry) => entry.highlighted).map((entry) => entry.label)).toEqual(["OpenAI"]);
  });

  it("adds the configured model of no preset, highlighted", () => {
    const menu = presetMenu({ ...config, model: "local-llama" });
    expect(menu[menu.length - 1]).toMatchObject({ label: "local-llama", highlighted: true, apiUrl: null });
    expect(chooseModel(config, menu[menu.length - 1])).toBeNull();
  });

  it("switches model, address and key to the chosen preset", () => {
    const qwenEntry = presetMenu(config)[2];
    expect(chooseModel(config, qwenEntry)).toMatchObject({ model: "qwen-plus", api_url: qwen.api_url, api_key: "sk-qwen" });
    const deepEntry = presetMenu(config)[1];
    expect(chooseModel(config, deepEntry)).toBeNull();
  });
});
