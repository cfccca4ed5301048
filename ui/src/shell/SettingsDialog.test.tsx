import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost } from "../framework/testHost";
import { I18nProvider } from "../i18n";
import { SettingsDialog, type SettingsDialogProps } from "./SettingsDialog";
import type { DataPageProps } from "../platform/settingsPages";

afterEach(() => {
  cleanup();
  removeFakeHost();
  localStorage.clear();
});

function host(settings: Record<string, unknown>) {
  return installFakeHost(async ({ cmd }) => {
    if (cmd === "load_settings") return { ok: true, value: settings };
    if (cmd === "get_snapshot_stats") return { ok: true, value: { count: 3, size_bytes: 2048 } };
    if (cmd === "update_settings") return { ok: true, value: null };
    return { ok: false, error: `Command ${cmd} not found` };
  });
}

function renderDialog(props: Partial<SettingsDialogProps> = {}) {
  const all: SettingsDialogProps = {
    visible: true,
    onClose: vi.fn(),
    themeId: "github",
    onSetTheme: vi.fn(),
    onToast: vi.fn(),
    ...props,
  };
  const view = render(
    <I18nProvider>
      <SettingsDialog {...all} />
    </I18nProvider>,
  );
  const rerender = (more: Partial<SettingsDialogProps>) =>
    view.rerender(
      <I18nProvider>
        <SettingsDialog {...all} {...more} />
      </I18nProvider>,
    );
  return { props: all, rerender };
}

describe("SettingsDialog", () => {
  it("renders nothing while hidden and loads nothing", () => {
    const sent = host({});
    renderDialog({ visible: false });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(sent.filter((m) => m.cmd === "get_snapshot_stats")).toEqual([]);
  });

  it("closes from the backdrop and the close button, not from inside the box or Escape", () => {
    host({});
    const { props } = renderDialog();
    fireEvent.click(screen.getByRole("dialog"));
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(props.onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("dialog").parentElement!);
    fireEvent.click(screen.getByLabelText("Close"));
    expect(props.onClose).toHaveBeenCalledTimes(2);
  });

  it("sets the theme from the appearance page", () => {
    host({});
    const { props } = renderDialog();
    fireEvent.click(screen.getByText("Dark"));
    expect(props.onSetTheme).toHaveBeenCalledWith("dark");
  });

  it("hands the data page fresh statistics and retention on every opening, and reopens on it", async () => {
    localStorage.setItem("quirel-retention-days", "12");
    host({ retention_count: 40 });
    const seen: DataPageProps[] = [];
    const renderDataPage = (page: DataPageProps) => {
      seen.push(page);
      return <span>data page</span>;
    };
    const { rerender } = renderDialog({ renderDataPage });
    fireEvent.click(screen.getByText("Data"));
    await waitFor(() => expect(seen.at(-1)).toMatchObject({ stats: { count: 3 }, retention: { days: 12, count: 40 } }));
    rerender({ visible: false, renderDataPage });
    rerender({ visible: true, renderDataPage });
    expect(screen.getByText("data page")).toBeTruthy();
  });

  it("keeps Tab and Shift+Tab inside the box", async () => {
    host({});
    renderDialog();
    const dialog = screen.getByRole("dialog");
    const buttons = Array.from(dialog.querySelectorAll("button"));
    const [first, last] = [buttons[0], buttons.at(-1)!];
    expect(document.activeElement).toBe(first);
    act(() => last.focus());
    fireEvent.keyDown(last, { key: "Tab" });
    expect(document.activeElement).toBe(first);
    fireEvent.keyDown(first, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(last);
  });
});
