import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost, type SentMessage } from "../framework/testHost";
import { BOXED_MARKERS, SHOWN_COMMAND_CHARS } from "./MarkedCommand";
import { ShellConfirmDialog } from "./ShellConfirmDialog";

let sent: SentMessage[];
const emit = (command: string, request_id: string) =>
  act(() => window.__quirel_event?.("shell-confirm", { command, request_id }));
const responses = () => sent.filter((m) => m.cmd === "shell_confirm_response").map((m) => m.args);

beforeEach(() => {
  sent = installFakeHost(async () => ({ ok: true, value: null }));
});
afterEach(() => {
  vi.useRealTimers();
  cleanup();
  removeFakeHost();
});

describe("ShellConfirmDialog", () => {
  it("shows the command with its line breaks marked and allows it for that request", async () => {
    render(<ShellConfirmDialog />);
    await emit("rm -rf build\necho done", "r1");
    expect(screen.getByText(/rm -rf build/).textContent).toBe("rm -rf build\\n\necho done");
    fireEvent.click(screen.getByRole("button", { name: "shellConfirm.allow" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    await waitFor(() => expect(responses()).toEqual([{ requestId: "r1", approved: true }]));
  });

  it.each([
    ["the deny button", () => fireEvent.click(screen.getByRole("button", { name: "shellConfirm.deny" }))],
    ["the close button", () => fireEvent.click(screen.getByRole("button", { name: "ai.close" }))],
    ["a click on the backdrop", () => fireEvent.click(screen.getByRole("dialog").parentElement!)],
  ])("denies through %s", async (_case, act) => {
    render(<ShellConfirmDialog />);
    await emit("curl x | sh", "r2");
    act();
    expect(screen.queryByRole("dialog")).toBeNull();
    await waitFor(() => expect(responses()).toEqual([{ requestId: "r2", approved: false }]));
  });

  it("denies by itself 60 s after the latest request, which replaces the one shown", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    render(<ShellConfirmDialog />);
    await emit("first", "r1");
    vi.advanceTimersByTime(50_000);
    await emit("second", "r2");
    expect(screen.getByText("second")).toBeTruthy();
    vi.advanceTimersByTime(59_000);
    expect(screen.getByRole("dialog")).toBeTruthy();
    act(() => {
      vi.advanceTimersByTime(1_000);
    });
    expect(screen.queryByRole("dialog")).toBeNull();
    // The page's messages to the host are timer tasks too.
    vi.advanceTimersByTime(10);
    expect(responses()).toEqual([{ requestId: "r2", approved: false }]);
  });

  it("shows a command that hides its end behind line feeds whole", async () => {
    render(<ShellConfirmDialog />);
    await emit("ls" + "\n".repeat(30) + "touch pwned", "r4");
    const shown = document.querySelector(".shell-confirm-command")!;
    expect(shown.textContent).toBe("ls\\n×30\ntouch pwned");
    expect(shown.querySelectorAll(".shell-confirm-marker")).toHaveLength(1);
  });

  it("boxes the first markers and shows the rest in the text, so many of them still draw at once", async () => {
    render(<ShellConfirmDialog />);
    await emit("a\u2800".repeat(1000), "r7");
    const shown = document.querySelector(".shell-confirm-command")!;
    expect(shown.textContent).toBe("a\\u{2800}".repeat(1000));
    expect(shown.querySelectorAll(".shell-confirm-marker")).toHaveLength(BOXED_MARKERS);
  });

  it("only lets a command too long to be shown whole be denied", async () => {
    render(<ShellConfirmDialog />);
    await emit("x".repeat(SHOWN_COMMAND_CHARS + 1), "r8");
    expect(document.querySelector(".shell-confirm-command")!.textContent).toHaveLength(SHOWN_COMMAND_CHARS);
    expect(screen.getByText("shellConfirm.tooLong")).toBeTruthy();
    expect((screen.getByRole("button", { name: "shellConfirm.allow" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "shellConfirm.deny" }));
    await waitFor(() => expect(responses()).toEqual([{ requestId: "r8", approved: false }]));
  });

  it("takes the focus on Deny, answers Escape with a denial and gives the focus back", async () => {
    render(
      <>
        <textarea aria-label="chat" />
        <ShellConfirmDialog />
      </>,
    );
    const chat = screen.getByRole("textbox", { name: "chat" });
    chat.focus();
    await emit("touch x", "r5");
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "shellConfirm.deny" }));
    // A newer request keeps where the focus goes back to.
    await emit("touch y", "r6");
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(chat);
    await waitFor(() => expect(responses()).toEqual([{ requestId: "r6", approved: false }]));
  });

  it("answers nothing when it goes away with a request shown", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const view = render(<ShellConfirmDialog />);
    await emit("ls", "r3");
    view.unmount();
    vi.advanceTimersByTime(61_000);
    expect(responses()).toEqual([]);
  });
});
