import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost, type SentMessage } from "../framework/testHost";
import { I18nProvider } from "../i18n";
import type { McpServerStatus } from "../platform/nativeApi";
import { SettingsDialog, type SettingsDialogProps } from "../shell/SettingsDialog";

afterEach(() => {
  cleanup();
  removeFakeHost();
});

const now = () => Math.floor(Date.now() / 1000);
const row = (fields: Partial<McpServerStatus>): McpServerStatus => ({
  id: "fs",
  name: "Files",
  connected: false,
  tool_count: 0,
  error: null,
  transport: "stdio",
  last_seen: null,
  ...fields,
});

// The host's side: list answers from `lists` in turn, the other commands
// answer what `answers` says.
function host(lists: McpServerStatus[][], answers: Record<string, unknown> = {}) {
  let listed = 0;
  return installFakeHost(async ({ cmd }: SentMessage) => {
    if (cmd === "mcp_list_servers") return { ok: true, value: lists[Math.min(listed++, lists.length - 1)] };
    if (cmd in answers) return answers[cmd];
    if (cmd === "load_settings") return { ok: true, value: {} };
    return { ok: true, value: null };
  });
}

function openPage(props: Partial<SettingsDialogProps> = {}) {
  const all: SettingsDialogProps = { visible: true, onClose: vi.fn(), themeId: "github", onSetTheme: vi.fn(), onToast: vi.fn(), ...props };
  const view = render(
    <I18nProvider>
      <SettingsDialog {...all} />
    </I18nProvider>,
  );
  fireEvent.click(screen.getByRole("tab", { name: "MCP" }));
  const rerender = (visible: boolean) =>
    view.rerender(
      <I18nProvider>
        <SettingsDialog {...all} visible={visible} />
      </I18nProvider>,
    );
  return { toast: all.onToast as ReturnType<typeof vi.fn>, rerender };
}

const serverRow = (id: string) => document.querySelector(`[data-server-id="${id}"]`) as HTMLElement;

describe("the MCP page", () => {
  it("shows each server's dot, state and age, or the empty text", async () => {
    host([
      [
        row({ id: "a", name: "Alpha", connected: true, tool_count: 14, last_seen: now() - 20 }),
        row({ id: "b", name: "Beta", error: "Failed to spawn MCP server: x", transport: "http", last_seen: now() - 150 }),
        row({ id: "c", name: "Gamma", last_seen: 0 }),
      ],
    ]);
    openPage();
    await waitFor(() => expect(serverRow("a")).not.toBeNull());
    const dot = (id: string) => (serverRow(id).querySelector(".mcp-dot") as HTMLElement).style.background;
    expect(serverRow("a").textContent).toMatch(/14 tools · 2\ds ago/);
    expect(dot("a")).toBe("rgb(34, 197, 94)");
    expect(serverRow("b").textContent).toContain("Beta http");
    expect(serverRow("b").textContent).toContain("Error · 2m ago");
    expect(serverRow("b").textContent).not.toContain("Failed to spawn");
    expect(dot("b")).toBe("rgb(239, 68, 68)");
    expect(serverRow("c").textContent).toContain("Disconnected");
    expect(serverRow("c").textContent).not.toContain("ago");
    expect(dot("c")).toBe("var(--text-2)");
  });

  it("shows the empty text when no server is configured", async () => {
    const sent = host([[]]);
    openPage();
    await waitFor(() => expect(sent.some((m) => m.cmd === "mcp_list_servers")).toBe(true));
    expect(screen.getByText("No MCP servers configured")).toBeTruthy();
  });

  it("restarts and removes a server, reloading the list, and toasts a failure", async () => {
    const sent = host([[row({})], [row({ connected: true, tool_count: 3 })], [row({ connected: true, tool_count: 3 })]], {
      mcp_remove_server: { ok: false, error: "boom" },
    });
    const { toast } = openPage();
    await waitFor(() => expect(serverRow("fs")).not.toBeNull());
    fireEvent.click(within(serverRow("fs")).getByRole("button", { name: "Restart" }));
    await waitFor(() => expect(serverRow("fs").textContent).toContain("3 tools"));
    expect(sent.find((m) => m.cmd === "mcp_restart_server")?.args).toEqual({ id: "fs" });
    fireEvent.click(within(serverRow("fs")).getByRole("button", { name: "✕" }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith("Remove failed"));
    expect(serverRow("fs")).not.toBeNull();
  });

  it("hands the assistant the tools after each change that succeeded, and tells why the file was not read", async () => {
    const problem = "mcp-servers.json could not be read (bad); it was kept as /d/mcp-servers.json.bak.";
    const sent = host([[row({})]], { mcp_config_problem: { ok: true, value: problem } });
    openPage();
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(problem));
    const syncs = () => sent.filter((m) => m.cmd === "sync_mcp_tools").length;
    expect(syncs()).toBe(0);
    fireEvent.click(within(serverRow("fs")).getByRole("button", { name: "Restart" }));
    await waitFor(() => expect(syncs()).toBe(1));
    fireEvent.click(within(serverRow("fs")).getByRole("button", { name: "✕" }));
    await waitFor(() => expect(syncs()).toBe(2));
    fireEvent.click(screen.getByRole("button", { name: "+ Add Server" }));
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "late" } });
    fireEvent.change(screen.getByLabelText("Command"), { target: { value: "node" } });
    fireEvent.click(screen.getByRole("button", { name: "Add" }));
    await waitFor(() => expect(syncs()).toBe(3));
    const order = sent.map((m) => m.cmd).filter((cmd) => cmd === "mcp_add_server" || cmd === "sync_mcp_tools");
    expect(order.slice(-2)).toEqual(["mcp_add_server", "sync_mcp_tools"]);
  });

  it("shows a connected server's credential-store notice beside its tool count", async () => {
    host([[row({ connected: true, tool_count: 4, error: "The credential store was unavailable; not read: GITHUB_TOKEN" })]]);
    openPage();
    await waitFor(() => expect(serverRow("fs")).not.toBeNull());
    expect(serverRow("fs").textContent).toContain("4 tools");
    expect(serverRow("fs").textContent).toContain("The credential store was unavailable; not read: GITHUB_TOKEN");
  });

  it("adds a server from a template, then closes and resets the form", async () => {
    const sent = host([[], [row({ id: "brave-search", name: "Brave Search", connected: true, tool_count: 2 })]]);
    const { toast, rerender } = openPage();
    fireEvent.click(screen.getByRole("button", { name: "+ Add Server" }));
    const template = screen.getByLabelText("From template") as HTMLSelectElement;
    fireEvent.change(template, { target: { value: "Brave Search" } });
    expect(template.value).toBe("");
    expect((screen.getByLabelText("Name") as HTMLInputElement).value).toBe("Brave Search");
    // Closing and reopening the dialog keeps the form.
    rerender(false);
    rerender(true);
    fireEvent.click(screen.getByRole("tab", { name: "MCP" }));
    fireEvent.click(screen.getByRole("button", { name: "Add" }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith("MCP server added"));
    expect(sent.find((m) => m.cmd === "mcp_add_server")?.args).toEqual({
      config: {
        id: "brave-search",
        name: "Brave Search",
        command: "npx",
        args: ["-y", "@modelcontextprotocol/server-brave-search"],
        env: { BRAVE_API_KEY: "your-key" },
        enabled: true,
        transport: "stdio",
      },
    });
    expect(serverRow("brave-search").textContent).toContain("2 tools");
    expect(screen.queryByLabelText("Name")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "+ Add Server" }));
    expect((screen.getByLabelText("Name") as HTMLInputElement).value).toBe("");
  });

  it("keeps the form when adding fails and does nothing without a url under http", async () => {
    const sent = host([[]], { mcp_add_server: { ok: false, error: "Failed to spawn MCP server: nope" } });
    const { toast } = openPage();
    fireEvent.click(screen.getByRole("button", { name: "+ Add Server" }));
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Web" } });
    fireEvent.change(screen.getByLabelText("Transport"), { target: { value: "http" } });
    fireEvent.click(screen.getByRole("button", { name: "Add" }));
    expect(sent.some((m) => m.cmd === "mcp_add_server")).toBe(false);
    expect(toast).not.toHaveBeenCalled();
    fireEvent.change(screen.getByLabelText("URL (HTTP server URL)"), { target: { value: "http://127.0.0.1:9" } });
    fireEvent.click(screen.getByRole("button", { name: "Add" }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith("Add failed"));
    expect((screen.getByLabelText("Name") as HTMLInputElement).value).toBe("Web");
  });
});
