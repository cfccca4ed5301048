import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createRef } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost } from "../framework/testHost";
import { ChatMessageList, type ChatMessageListProps } from "./ChatMessageList";
import type { PanelMessage } from "./types";

function renderList(messages: PanelMessage[], props: Partial<ChatMessageListProps> = {}) {
  const all: ChatMessageListProps = {
    messages,
    streaming: false,
    configured: true,
    searchOpen: false,
    searchQuery: "",
    onSearchQuery: vi.fn(),
    onCloseSearch: vi.fn(),
    onOpenFile: vi.fn(),
    onOpenSettings: vi.fn(),
    currentDir: "/work",
    endRef: createRef(),
    ...props,
  };
  render(<ChatMessageList {...all} />);
  return all;
}

afterEach(() => {
  cleanup();
  removeFakeHost();
});

describe("ChatMessageList", () => {
  it("opens a file link at its line and previews the lines after 200 ms", async () => {
    const sent = installFakeHost(async () => ({ ok: true, value: "41 | a\n42 | b" }));
    const props = renderList([{ role: "assistant", content: "See src/app.ts:42-50." }]);
    const link = screen.getByText("src/app.ts:42-50");
    fireEvent.click(link);
    expect(props.onOpenFile).toHaveBeenCalledWith("src/app.ts", 42);
    fireEvent.mouseOver(link);
    expect(sent).toEqual([]);
    await waitFor(() => expect(screen.getByText("src/app.ts:42")).toBeTruthy());
    expect(sent).toEqual([{ cmd: "read_file_lines", args: { path: "/work/src/app.ts", line: 42, context: 3 } }]);
    fireEvent.mouseOut(link);
    expect(screen.queryByText("src/app.ts:42")).toBeNull();
  });

  it("highlights the query in user bubbles only, filtering every entry", () => {
    renderList(
      [
        { role: "user", content: "Find the Budget" },
        { role: "assistant", content: "The BUDGET is fine" },
        { role: "assistant", content: "unrelated" },
      ],
      { searchOpen: true, searchQuery: "budget" },
    );
    expect(screen.getByText("Budget", { selector: "mark" })).toBeTruthy();
    expect(screen.getByText("The BUDGET is fine")).toBeTruthy();
    expect(screen.queryByText("unrelated")).toBeNull();
    expect(screen.getByText("2 ai.matches")).toBeTruthy();
  });

  it("shows tool cards with collapsed bodies, a Python card and the preview of a written page", () => {
    const props = renderList([
      { role: "tool_call", content: "a\nb\nc\nd\ne\nf", toolName: "grep", toolId: "1" },
      { role: "tool_call", content: '{"code":"# Plot sales\\nimport x\\nx.plot()"}', toolName: "run_python", toolId: "2" },
      { role: "tool_result", content: "File written: out/report.html (10 bytes)", toolName: "write_file", toolId: "3" },
    ]);
    expect(screen.getByText("a\nb\nc\n...", { normalizer: String })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "▼ Show all (6 lines)" }));
    expect(screen.getByRole("button", { name: "▲ Collapse" })).toBeTruthy();
    const card = screen.getByRole("button", { name: /Plot sales/ });
    expect(card.textContent).toBe("▶Plot sales3 lines");
    fireEvent.click(card);
    expect(screen.getByText("# Plot sales\nimport x\nx.plot()", { normalizer: String })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "ai.openPreview" }));
    expect(props.onOpenFile).toHaveBeenCalledWith("out/report.html");
  });

  it("shows a shell call's command marked, and a long one cut until asked for", () => {
    const hidden = "ls -la" + "\u2800".repeat(3000) + "; touch PWN";
    const long = "x".repeat(1_000_000);
    renderList([
      { role: "tool_call", content: JSON.stringify({ command: hidden }), toolName: "run_shell", toolId: "1" },
      { role: "tool_call", content: JSON.stringify({ path: "a.md", content: long }), toolName: "write_file", toolId: "2" },
    ]);
    const [shell, write] = [...document.querySelectorAll(".ai-tool-body")];
    expect(shell.textContent).toBe("ls -la\\u{2800}×3000; touch PWN");
    expect(shell.querySelectorAll(".shell-confirm-marker")).toHaveLength(1);
    expect(write.textContent!.length).toBeLessThan(2100);
    fireEvent.click(screen.getByRole("button", { name: "▼ Show all (1 lines)" }));
    expect(document.querySelectorAll(".ai-tool-body")[1].textContent).toHaveLength(JSON.stringify({ path: "a.md", content: long }).length);
  });

  it("shows the typing dots while a turn waits for its answer, and the invitation when empty", () => {
    renderList([{ role: "user", content: "q" }], { streaming: true });
    expect(document.querySelector(".ai-typing-dots")).not.toBeNull();
    cleanup();
    const props = renderList([], { configured: false });
    fireEvent.click(screen.getByRole("button", { name: "ai.configModel" }));
    expect(props.onOpenSettings).toHaveBeenCalled();
  });

  it("reads at most the last link passed over", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const sent = installFakeHost(async () => ({ ok: true, value: "x" }));
    renderList([{ role: "assistant", content: "a.md:1 b.md:2 c.md:3" }]);
    for (const name of ["a.md:1", "b.md:2", "c.md:3"]) {
      fireEvent.mouseOver(screen.getByText(name));
      act(() => {
        vi.advanceTimersByTime(50);
      });
    }
    act(() => {
      vi.advanceTimersByTime(250);
    });
    vi.useRealTimers();
    await waitFor(() => expect(sent.map((m) => m.args!.path)).toEqual(["/work/c.md"]));
  });
});
