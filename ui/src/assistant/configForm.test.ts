import { describe, expect, it } from "vitest";
import { choosePreset, formRecord, initialForm, presetHasKey, readMaxTokens, readTemperature, savedRecord } from "./configForm";
import { PROVIDER_PRESETS } from "./presets";
import type { AiConfig } from "./types";

const [openai, deepseek] = PROVIDER_PRESETS;
const stored: AiConfig = {
  api_url: "http://127.0.0.1:9/v1",
  api_key: "sk-a",
  model: "m",
  temperature: 0,
  max_tokens: 1024,
  system_prompt: "",
  base_prompt: "",
  search_api_key: "",
  search_provider: "brave-ish",
  provider_keys: { [deepseek.api_url]: "sk-deep" },
};

describe("initialForm", () => {
  it("starts a dialog without settings from the first preset", () => {
    const form = initialForm(null);
    expect(form).toMatchObject({
      apiUrl: openai.api_url,
      apiKey: "",
      model: "gpt-4o",
      temperature: "0.7",
      maxTokens: "4096",
      searchProvider: "duckduckgo",
      rememberedKeys: {},
    });
  });

  it("keeps a stored temperature of 0 and an unknown search service", () => {
    expect(initialForm(stored)).toMatchObject({ temperature: "0", maxTokens: "1024", searchProvider: "brave-ish" });
  });
});

describe("preset key memory", () => {
  it("restores a typed key when switching away and back, and shows the dot", () => {
    let form = { ...initialForm(null), apiKey: "sk-typed" };
    form = choosePreset(form, null, deepseek);
    expect(form).toMatchObject({ apiUrl: deepseek.api_url, model: "deepseek-chat", apiKey: "" });
    expect(presetHasKey(form, null, openai)).toBe(true);
    form = choosePreset(form, null, openai);
    expect(form.apiKey).toBe("sk-typed");
  });

  it("takes a key stored in the settings for the new address", () => {
    const form = choosePreset(initialForm(stored), stored, deepseek);
    expect(form.apiKey).toBe("sk-deep");
  });

  it("remembers nothing for an empty key or address", () => {
    const form = choosePreset({ ...initialForm(null), apiKey: "" }, null, deepseek);
    expect(form.rememberedKeys).toEqual({});
    expect(presetHasKey(form, null, PROVIDER_PRESETS[PROVIDER_PRESETS.length - 1])).toBe(false);
  });

  it("tests with the remembered keys as they stand and saves the current key", () => {
    const form = { ...initialForm(stored), apiKey: "sk-new" };
    expect(formRecord(form).provider_keys).toEqual({ [deepseek.api_url]: "sk-deep" });
    expect(savedRecord(form).provider_keys).toEqual({ [deepseek.api_url]: "sk-deep", [stored.api_url]: "sk-new" });
  });

  it("forgets the current address when saving with an empty key", () => {
    const form = { ...initialForm(stored), apiUrl: deepseek.api_url, apiKey: "" };
    expect(savedRecord(form).provider_keys).toEqual({});
  });
});

describe("number boxes", () => {
  it.each([
    ["", 0],
    ["1.5", 1.5],
    ["abc", 0],
  ])("reads the temperature %j as %d", (text, value) => expect(readTemperature(text)).toBe(value));

  it.each([
    ["", 4096],
    ["0", 4096],
    ["100", 100],
    ["2048.9", 2048],
  ])("reads max tokens %j as %d", (text, value) => expect(readMaxTokens(text)).toBe(value));
});
