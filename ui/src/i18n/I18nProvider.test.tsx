import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeHost, removeFakeHost, type SentMessage } from "../framework/testHost";
import { I18nProvider, LANGUAGE_STORAGE_KEY, useI18n, type I18nContextValue } from "./I18nProvider";

afterEach(() => {
  cleanup();
  removeFakeHost();
  localStorage.clear();
});

// A settings file held in memory, changed key by key like the host does.
function settingsHost(initial: Record<string, unknown>) {
  let file = initial;
  const sent = installFakeHost(async ({ cmd, args }: SentMessage) => {
    if (cmd === "load_settings") return { ok: true, value: file };
    if (cmd === "update_settings") {
      file = { ...file, ...(args!.change as Record<string, unknown>) };
      return { ok: true, value: null };
    }
    return { ok: false, error: `Command ${cmd} not found` };
  });
  return { sent, file: () => file };
}

let context: I18nContextValue;
function Probe() {
  context = useI18n();
  return <span data-testid="text">{context.t("update.later")}</span>;
}
const mount = () =>
  render(
    <I18nProvider>
      <Probe />
    </I18nProvider>,
  );

describe("I18nProvider", () => {
  it("starts in English with nothing stored and a failing settings call", async () => {
    installFakeHost(async () => ({ ok: false, error: "boom" }));
    mount();
    expect(screen.getByTestId("text").textContent).toBe("Later");
    await act(async () => {});
    expect(context.lang).toBe("en");
  });

  it("adopts the settings file's language and stores it", async () => {
    settingsHost({ language: "zh" });
    mount();
    await waitFor(() => expect(screen.getByTestId("text").textContent).toBe("稍后"));
    expect(localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe("zh");
  });

  it.each([["fr"], [3], [null]])("keeps the stored language when the file says %s", async (language) => {
    localStorage.setItem(LANGUAGE_STORAGE_KEY, "zh");
    const host = settingsHost({ language });
    mount();
    await waitFor(() => expect(host.sent.length).toBe(1));
    expect(context.lang).toBe("zh");
    expect(localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe("zh");
  });

  it("switches at once, stores the language and keeps the other settings keys", async () => {
    const host = settingsHost({ theme: "dark", retention_days: 9 });
    mount();
    await act(async () => {});
    act(() => context.setLang("zh"));
    expect(screen.getByTestId("text").textContent).toBe("稍后");
    expect(localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe("zh");
    await waitFor(() => expect(host.file()).toEqual({ theme: "dark", retention_days: 9, language: "zh" }));
  });

  it("gives the key itself outside a provider", () => {
    render(<Probe />);
    expect(screen.getByTestId("text").textContent).toBe("update.later");
    expect(context.lang).toBe("en");
  });
});
