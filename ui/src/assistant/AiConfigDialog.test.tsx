import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost, type SentMessage } from "../framework/testHost";
import { AiConfigDialog } from "./AiConfigDialog";
import { DEFAULT_BASE_PROMPT, PROVIDER_PRESETS } from "./presets";
import type { AiConfig } from "./types";

const stored: AiConfig = {
  api_url: "http://127.0.0.1:9/v1",
  api_key: "sk-old",
  model: "tiny",
  temperature: 0,
  max_tokens: 1024,
  system_prompt: "",
  base_prompt: "",
  search_api_key: "",
  search_provider: "tavily",
  provider_keys: { "http://127.0.0.1:9/v1": "sk-old" },
};

function open(config: AiConfig | null, answers: Record<string, { ok: boolean; value?: unknown; error?: string }> = {}) {
  const sent: SentMessage[] = installFakeHost(async ({ cmd }) => answers[cmd] ?? { ok: true, value: null });
  const props = { config, onSave: vi.fn(), onClose: vi.fn(), onToast: vi.fn() };
  render(<AiConfigDialog {...props} />);
  return { sent, props };
}

const field = (name: string) => screen.getByRole("textbox", { name }) as HTMLInputElement;
const secret = (name: string) => screen.getByLabelText(name, { selector: "input" }) as HTMLInputElement;

afterEach(() => {
  cleanup();
  removeFakeHost();
});

describe("AiConfigDialog", () => {
  it("opens without settings on the first preset's defaults", () => {
    open(null);
    expect(screen.getByDisplayValue(PROVIDER_PRESETS[0].api_url)).toBeTruthy();
    expect(screen.getByDisplayValue("gpt-4o")).toBeTruthy();
    expect(screen.getByDisplayValue("0.7")).toBeTruthy();
    expect(screen.getByDisplayValue("4096")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "aiConfig.searchSection" }));
    expect((screen.getByRole("radio", { name: /DuckDuckGo/ }) as HTMLInputElement).checked).toBe(true);
    expect(screen.queryByLabelText("API Key")).toBeNull();
  });

  it("refuses a connection test without a key and a Tavily test without its key, asking nothing", () => {
    const { sent, props } = open(null);
    fireEvent.click(screen.getByRole("button", { name: "aiConfig.test" }));
    fireEvent.click(screen.getByRole("tab", { name: "aiConfig.searchSection" }));
    fireEvent.click(screen.getByRole("radio", { name: /Tavily/ }));
    fireEvent.click(screen.getByRole("button", { name: "aiConfig.test" }));
    expect(vi.mocked(props.onToast).mock.calls).toEqual([["aiConfig.fillRequired"], ["aiConfig.fillRequired"]]);
    expect(sent.filter((m) => m.cmd !== "credentials_waiting")).toEqual([]);
  });

  it("shows the test's answer or error text and disables the buttons meanwhile", async () => {
    const { sent, props } = open(stored, { ai_test_connection: { ok: false, error: "Request failed (401 Unauthorized): no" } });
    fireEvent.click(screen.getByRole("button", { name: "aiConfig.test" }));
    expect((screen.getByRole("button", { name: "aiConfig.testing" }) as HTMLButtonElement).disabled).toBe(true);
    await waitFor(() => expect(props.onToast).toHaveBeenCalledWith("Request failed (401 Unauthorized): no"));
    expect(sent.find((m) => m.cmd === "ai_test_connection")!.args!.config).toMatchObject({
      api_url: stored.api_url,
      temperature: 0,
      max_tokens: 1024,
    });
    expect(screen.getByRole("button", { name: "aiConfig.test" })).toBeTruthy();
  });

  it("saves the fields, forgetting the current address's key when it is emptied", async () => {
    const { sent, props } = open(stored);
    fireEvent.change(secret("aiConfig.apiKey"), { target: { value: "" } });
    fireEvent.change(screen.getByDisplayValue("1024"), { target: { value: "0" } });
    fireEvent.click(screen.getByRole("button", { name: "aiConfig.save" }));
    await waitFor(() => expect(props.onClose).toHaveBeenCalled());
    const saved = sent.find((m) => m.cmd === "ai_save_config")!.args!.config;
    expect(saved).toEqual({ ...stored, api_key: "", max_tokens: 4096, provider_keys: {} });
    expect(props.onSave).toHaveBeenCalledWith(saved);
    expect(props.onToast).toHaveBeenCalledWith("aiConfig.saved");
  });

  it("stays open with the host's text when the save fails, and requires an address and a model", async () => {
    const { props } = open(stored, { ai_save_config: { ok: false, error: "Failed to save config: Permission denied" } });
    fireEvent.click(screen.getByRole("button", { name: "aiConfig.save" }));
    await waitFor(() => expect(props.onToast).toHaveBeenCalledWith("Failed to save config: Permission denied"));
    expect(props.onClose).not.toHaveBeenCalled();
    fireEvent.change(field("aiConfig.modelName"), { target: { value: "" } });
    fireEvent.click(screen.getByRole("button", { name: "aiConfig.save" }));
    expect(props.onToast).toHaveBeenLastCalledWith("aiConfig.fillAll");
  });

  it("stores the empty text for the default base prompt, chosen or typed back", async () => {
    const { sent } = open({ ...stored, base_prompt: "Custom {currentDir}" });
    fireEvent.click(screen.getByRole("tab", { name: "aiConfig.sharedSection" }));
    const base = screen.getByRole("textbox", { name: "aiConfig.basePrompt" }) as HTMLTextAreaElement;
    expect(base.value).toBe("Custom {currentDir}");
    fireEvent.click(screen.getByRole("button", { name: "Minimal" }));
    expect(base.value.startsWith("You are Quirel AI assistant.")).toBe(true);
    fireEvent.change(base, { target: { value: DEFAULT_BASE_PROMPT } });
    expect(screen.getByRole("button", { name: "Default" }).className).toContain("active");
    fireEvent.click(screen.getByRole("button", { name: "aiConfig.save" }));
    await waitFor(() => expect(sent.some((m) => m.cmd === "ai_save_config")).toBe(true));
    expect((sent.find((m) => m.cmd === "ai_save_config")!.args!.config as AiConfig).base_prompt).toBe("");
  });

  it("opens a search service of no option with no card chosen and the plain key field", () => {
    open({ ...stored, search_provider: "bing" });
    fireEvent.click(screen.getByRole("tab", { name: "aiConfig.searchSection" }));
    expect(screen.getAllByRole("radio").every((radio) => !(radio as HTMLInputElement).checked)).toBe(true);
    expect(secret("API Key").placeholder).toBe("API Key");
  });
});
