import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ChatInput } from "../assistant/ChatInput";
import { installFakeHost, removeFakeHost } from "../framework/testHost";
import { I18nProvider } from "../i18n";
import type { McpToolCallLog } from "../platform/nativeApi";

afterEach(() => {
  cleanup();
  removeFakeHost();
});

const entry = (fields: Partial<McpToolCallLog>): McpToolCallLog => ({
  timestamp: 1_700_000_000,
  server_id: "fs",
  tool_name: "read_text_file",
  arguments: '{"path":"a.md"}',
  result: "alpha",
  duration_ms: 12,
  is_error: false,
  ...fields,
});

function renderInput(answer: unknown) {
  const sent = installFakeHost(async () => answer);
  render(
    <I18nProvider>
      <ChatInput
        input=""
        onInput={vi.fn()}
        configured
        streaming={false}
        deepMode={false}
        onDeepMode={vi.fn()}
        sessionId="s"
        currentDir="/home/me/notes"
        pythonProgress={null}
        onSend={vi.fn()}
        onToast={vi.fn()}
      />
    </I18nProvider>,
  );
  return sent;
}

const rows = () => [...document.querySelectorAll(".mcp-log-row")] as HTMLElement[];

describe("the tool-call log", () => {
  it("opens from the chat footer with the newest call first, one row expanded at a time", async () => {
    const sent = renderInput({
      ok: true,
      value: [entry({ tool_name: "first" }), entry({ tool_name: "second", is_error: true, duration_ms: 7, result: "MCP request timed out (30s)" })],
    });
    expect(screen.getByText("notes")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Tool Logs" }));
    await waitFor(() => expect(screen.getByRole("dialog", { name: "Tool Logs" })).toBeTruthy());
    expect(sent.filter((m) => m.cmd === "mcp_tool_logs").length).toBe(1);
    expect(rows().map((row) => row.querySelector(".mcp-log-tool")!.textContent)).toEqual(["second", "first"]);
    expect(rows()[0].classList.contains("error")).toBe(true);
    expect(rows()[0].textContent).toContain("7ms");

    fireEvent.click(screen.getAllByRole("button", { name: "Expand" })[0]);
    expect(rows()[0].textContent).toContain("Result:MCP request timed out (30s)");
    fireEvent.click(screen.getByRole("button", { name: "Expand" }));
    expect(rows()[0].textContent).not.toContain("Result:");
    expect(rows()[1].textContent).toContain('Arguments:{"path":"a.md"}');
    fireEvent.click(screen.getByRole("button", { name: "Collapse" }));
    expect(screen.queryByText("Result:")).toBeNull();

    fireEvent.click(screen.getByRole("dialog").parentElement!);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("shows the empty text, and opens nothing when the log cannot be read", async () => {
    renderInput({ ok: true, value: [] });
    fireEvent.click(screen.getByRole("button", { name: "Tool Logs" }));
    await waitFor(() => expect(screen.getByText("No tool calls yet")).toBeTruthy());
    cleanup();
    const sent = renderInput({ ok: false, error: "nope" });
    fireEvent.click(screen.getByRole("button", { name: "Tool Logs" }));
    await waitFor(() => expect(sent.some((m) => m.cmd === "mcp_tool_logs")).toBe(true));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
