import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost } from "../framework/testHost";
import { DevConsole } from "./DevConsole";

afterEach(() => {
  cleanup();
  removeFakeHost();
});

const entry = (message: string) => ({ timestamp: "10:00:00.000", level: "info", module: "ai", message });

function logHost() {
  let log = [entry("first")];
  const sent = installFakeHost(async ({ cmd }) => {
    // A copy, as the real channel sends: jsdom passes messages uncloned.
    if (cmd === "get_debug_logs") return { ok: true, value: [...log] };
    if (cmd === "clear_debug_logs") {
      log = [];
      return { ok: true, value: null };
    }
    return { ok: false, error: "unexpected" };
  });
  return {
    push: (message: string) => log.push(entry(message)),
    polls: () => sent.filter((m) => m.cmd === "get_debug_logs").length,
  };
}

const pause = (ms = 20) => act(() => new Promise<void>((resolve) => setTimeout(resolve, ms)));

// The console polls on real time; this waits for what the next answers show.
async function until(check: () => boolean, ms = 3000) {
  const deadline = Date.now() + ms;
  while (!check() && Date.now() < deadline) await pause();
  expect(check()).toBe(true);
}

describe("DevConsole", () => {
  it("fetches at once, then every 2 s, and clears the list", async () => {
    const host = logHost();
    render(<DevConsole visible onClose={vi.fn()} />);
    await until(() => screen.queryByText("first") !== null, 1000);
    host.push("second");
    await pause(1000);
    expect(screen.queryByText("second")).toBeNull();
    await until(() => screen.queryByText("second") !== null);
    fireEvent.click(screen.getByText("Clear"));
    await until(() => screen.queryByText("No log entries yet. Logs will appear as you use the app.") !== null, 1000);
  });

  it("stops polling while hidden and fetches again at once when shown", async () => {
    const host = logHost();
    const view = render(<DevConsole visible onClose={vi.fn()} />);
    await until(() => host.polls() === 1, 1000);
    view.rerender(<DevConsole visible={false} onClose={vi.fn()} />);
    expect(screen.queryByTestId("dev-console")).toBeNull();
    await pause(2200);
    expect(host.polls()).toBe(1);
    view.rerender(<DevConsole visible onClose={vi.fn()} />);
    await until(() => host.polls() === 2, 500);
  });
});
