import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AiConfigDialog } from "../assistant/AiConfigDialog";
import { ChatHeader } from "../assistant/ChatHeader";
import type { AiConfig } from "../assistant/types";
import { removeFakeHost } from "../framework/testHost";
import { I18nProvider } from "../i18n";
import { EnterpriseProvider } from "./EnterpriseProvider";
import { enterpriseHost, SESSION } from "./enterpriseTestHost";

const config: AiConfig = {
  api_url: "",
  api_key: "",
  model: "org-small",
  temperature: 0.7,
  max_tokens: 4096,
  system_prompt: "",
  base_prompt: "",
  search_api_key: "",
  search_provider: "duckduckgo",
  provider_keys: {},
};

afterEach(() => {
  cleanup();
  removeFakeHost();
});

const withSession = (children: React.ReactNode) => (
  <I18nProvider>
    <EnterpriseProvider>{children}</EnterpriseProvider>
  </I18nProvider>
);

function renderHeader() {
  const onConfigChosen = vi.fn();
  render(
    withSession(
      <ChatHeader
        config={config}
        skillName="Default"
        notesCount={0}
        hasEntries={false}
        onNewChat={vi.fn()}
        onCopyChat={vi.fn()}
        onOpenHistory={vi.fn()}
        onOpenSettings={vi.fn()}
        onClose={vi.fn()}
        onConfigChosen={onConfigChosen}
      />,
    ),
  );
  return onConfigChosen;
}

describe("the assistant while an enterprise session exists", () => {
  it("shows the organisation's badge and offers only its models", async () => {
    enterpriseHost(SESSION);
    const onConfigChosen = renderHeader();
    await screen.findByText("Acme 公司");
    fireEvent.click(screen.getByRole("button", { name: "org-small ▾" }));
    const entries = screen.getAllByRole("menuitem");
    expect(entries.map((entry) => entry.textContent)).toEqual(["Org Large", "Org Small"]);
    expect(entries[1].className).toContain("active");
    fireEvent.click(entries[0]);
    expect(onConfigChosen).toHaveBeenCalledWith({ ...config, model: "org-large" });
  });

  it("says so when the organisation offers no models, and names the badge Enterprise without a name", async () => {
    enterpriseHost({ ...SESSION, org_name: "", models: [] });
    renderHeader();
    await screen.findByText("Enterprise");
    fireEvent.click(screen.getByRole("button", { name: "org-small ▾" }));
    expect(screen.getByText("No models available")).toBeTruthy();
    expect(screen.queryAllByRole("menuitem")).toEqual([]);
  });

  it("leaves the model tab to the organisation and saves without an address", async () => {
    const sent = enterpriseHost(SESSION, { ai_save_config: () => ({ ok: true, value: null }) });
    const props = { onSave: vi.fn(), onClose: vi.fn(), onToast: vi.fn() };
    render(withSession(<AiConfigDialog config={config} {...props} />));
    await screen.findByText("AI model managed by your enterprise");
    expect(screen.getByText("Switch models from the AI panel header")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Test" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(props.onSave).toHaveBeenCalled());
    expect(sent.some((m) => m.cmd === "ai_save_config")).toBe(true);
  });
});
