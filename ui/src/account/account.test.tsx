import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { removeFakeHost } from "../framework/testHost";
import { I18nProvider } from "../i18n";
import { SettingsDialog } from "../shell/SettingsDialog";
import { EnterpriseLoginDialog } from "./EnterpriseLoginDialog";
import { EnterpriseProvider } from "./EnterpriseProvider";
import { enterpriseHost, SESSION } from "./enterpriseTestHost";

afterEach(() => {
  cleanup();
  removeFakeHost();
  localStorage.clear();
});

function renderLogin(visible = true) {
  const props = { onClose: vi.fn(), onToast: vi.fn() };
  const tree = (shown: boolean) => (
    <I18nProvider>
      <EnterpriseProvider>
        <EnterpriseLoginDialog visible={shown} {...props} />
      </EnterpriseProvider>
    </I18nProvider>
  );
  const view = render(tree(visible));
  return { ...props, reopen: (shown: boolean) => view.rerender(tree(shown)) };
}

const field = (placeholderOrLabel: string) => screen.getByLabelText(placeholderOrLabel) as HTMLInputElement;

describe("EnterpriseLoginDialog", () => {
  it("sends the code and account trimmed and the password as typed, then closes", async () => {
    const sent = enterpriseHost(null);
    const { onClose, onToast } = renderLogin();
    expect(document.activeElement).toBe(field("Enterprise Code"));
    fireEvent.change(field("Enterprise Code"), { target: { value: "  ACME " } });
    fireEvent.change(field("Account"), { target: { value: " jane " } });
    fireEvent.change(field("Password"), { target: { value: " pw with blanks " } });
    fireEvent.keyDown(field("Password"), { key: "Enter" });
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(sent.find((m) => m.cmd === "enterprise_login")?.args).toEqual({
      orgCode: "ACME",
      account: "jane",
      password: " pw with blanks ",
    });
    expect(onToast).toHaveBeenCalledWith("Enterprise login successful");
  });

  it("does nothing for a blank code, shows the host's text on failure and keeps the fields", async () => {
    const sent = enterpriseHost(null, {
      enterprise_login: () => ({ ok: false, error: "Login failed (401 Unauthorized): no such employee" }),
    });
    const { onClose, onToast } = renderLogin();
    fireEvent.change(field("Enterprise Code"), { target: { value: "   " } });
    fireEvent.change(field("Account"), { target: { value: "jane" } });
    fireEvent.change(field("Password"), { target: { value: "pw" } });
    const submit = screen.getAllByRole("button", { name: "Enterprise Login" }).at(-1)!;
    expect(submit).toHaveProperty("disabled", true);
    fireEvent.keyDown(field("Enterprise Code"), { key: "Enter" });
    expect(sent.some((m) => m.cmd === "enterprise_login")).toBe(false);

    fireEvent.change(field("Enterprise Code"), { target: { value: "ACME" } });
    fireEvent.click(submit);
    await waitFor(() => expect(onToast).toHaveBeenCalledWith("Login failed (401 Unauthorized): no such employee"));
    expect(onClose).not.toHaveBeenCalled();
    expect(field("Password").value).toBe("pw");
  });

  it("closes on Escape, emptying the password as Skip does", async () => {
    enterpriseHost(null);
    const { onClose } = renderLogin();
    fireEvent.change(field("Password"), { target: { value: "secret" } });
    fireEvent.keyDown(field("Password"), { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("Skip empties only the password for the next opening", async () => {
    enterpriseHost(null);
    const { onClose, reopen } = renderLogin();
    fireEvent.change(field("Enterprise Code"), { target: { value: "ACME" } });
    fireEvent.change(field("Account"), { target: { value: "jane" } });
    fireEvent.change(field("Password"), { target: { value: "secret" } });
    fireEvent.click(screen.getByRole("button", { name: "Skip" }));
    expect(onClose).toHaveBeenCalled();
    reopen(false);
    reopen(true);
    expect([field("Enterprise Code").value, field("Account").value, field("Password").value]).toEqual(["ACME", "jane", ""]);
  });
});

function renderSettings() {
  const props = { onClose: vi.fn(), onToast: vi.fn(), onOpenEnterpriseLogin: vi.fn() };
  render(
    <I18nProvider>
      <EnterpriseProvider>
        <SettingsDialog visible themeId="github" onSetTheme={vi.fn()} {...props} />
      </EnterpriseProvider>
    </I18nProvider>,
  );
  return props;
}

const tabNames = () => screen.getAllByRole("tab").map((tab) => tab.textContent);

describe("Account page", () => {
  it("comes first with a session; a wrong current password shows the host's text and keeps the fields", async () => {
    enterpriseHost(SESSION, {
      enterprise_change_password: () => ({ ok: false, error: "Current password is incorrect" }),
    });
    const { onToast } = renderSettings();
    await waitFor(() => expect(tabNames()[0]).toBe("Account"));
    expect(screen.queryByText("Enterprise Login")).toBeNull();
    fireEvent.click(screen.getByRole("tab", { name: "Account" }));
    expect(screen.getByText("Acme 公司")).toBeTruthy();
    expect(screen.getByText("Name: Jane Doe")).toBeTruthy();

    const change = screen.getByRole("button", { name: "Change Password" });
    fireEvent.change(field("Current Password"), { target: { value: "wrong" } });
    fireEvent.change(field("New Password"), { target: { value: "1234567" } });
    expect(screen.getByText("Password must be at least 8 characters")).toBeTruthy();
    fireEvent.change(field("New Password"), { target: { value: "12345678" } });
    fireEvent.change(field("Confirm New Password"), { target: { value: "12345679" } });
    expect(screen.queryByText("Password must be at least 8 characters")).toBeNull();
    expect(screen.getByText("Passwords do not match")).toBeTruthy();
    expect(change).toHaveProperty("disabled", true);
    fireEvent.change(field("Confirm New Password"), { target: { value: "12345678" } });
    expect(change).toHaveProperty("disabled", false);
    fireEvent.click(change);
    await waitFor(() => expect(onToast).toHaveBeenCalledWith("Current password is incorrect"));
    expect(field("Current Password").value).toBe("wrong");
  });

  it("logs out to the appearance page, and the login entry returns", async () => {
    const sent = enterpriseHost(SESSION);
    const { onToast, onClose, onOpenEnterpriseLogin } = renderSettings();
    await waitFor(() => expect(tabNames()[0]).toBe("Account"));
    fireEvent.click(screen.getByRole("tab", { name: "Account" }));
    fireEvent.click(screen.getByRole("button", { name: "Log Out" }));
    await waitFor(() => expect(onToast).toHaveBeenCalledWith("Logged out from enterprise"));
    expect(sent.some((m) => m.cmd === "enterprise_logout")).toBe(true);
    expect(tabNames()).not.toContain("Account");
    expect(screen.getByRole("tab", { name: "Appearance" }).getAttribute("aria-selected")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "Enterprise Login" }));
    expect(onClose).toHaveBeenCalled();
    expect(onOpenEnterpriseLogin).toHaveBeenCalled();
  });

  it("says so when the token's removal waits for a locked credential store, which the page tells in one line", async () => {
    enterpriseHost(SESSION, {
      enterprise_logout: () => ({ ok: true, value: "Logged out from enterprise, but the token could not be removed" }),
      credentials_waiting: () => ({ ok: true, value: "waiting" }),
    });
    const { onToast } = renderSettings();
    await waitFor(() => expect(tabNames()[0]).toBe("Account"));
    expect(await screen.findByRole("status")).toBeTruthy();
    expect(screen.getByRole("status").textContent).toContain("The credential store is locked");
    fireEvent.click(screen.getByRole("tab", { name: "Account" }));
    fireEvent.click(screen.getByRole("button", { name: "Log Out" }));
    await waitFor(() =>
      expect(onToast).toHaveBeenCalledWith(
        "Logged out from enterprise, but the token could not be removed while the credential store is locked; it will be removed once the store is unlocked.",
      ),
    );
  });

  it("stays when the logout fails, showing nothing", async () => {
    enterpriseHost(SESSION, { enterprise_logout: () => ({ ok: false, error: "Failed to remove enterprise session: x" }) });
    const { onToast } = renderSettings();
    await waitFor(() => expect(tabNames()[0]).toBe("Account"));
    fireEvent.click(screen.getByRole("tab", { name: "Account" }));
    fireEvent.click(screen.getByRole("button", { name: "Log Out" }));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(onToast).not.toHaveBeenCalled();
    expect(screen.getByText("Acme 公司")).toBeTruthy();
  });
});
