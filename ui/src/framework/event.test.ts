import { describe, expect, it, vi } from "vitest";
import { listen } from "./event";

function hostEmits(name: string, payload: unknown): void {
  window.__quirel_event!(name, payload);
}

describe("events", () => {
  it("delivers {event, payload} to every handler of that name only", async () => {
    const menu = vi.fn();
    const menuToo = vi.fn();
    const fileOpen = vi.fn();
    const stops = await Promise.all([listen("menu-action", menu), listen("menu-action", menuToo), listen("file-open", fileOpen)]);
    hostEmits("menu-action", "open");
    expect(menu).toHaveBeenCalledExactlyOnceWith({ event: "menu-action", payload: "open" });
    expect(menuToo).toHaveBeenCalledExactlyOnceWith({ event: "menu-action", payload: "open" });
    expect(fileOpen).not.toHaveBeenCalled();
    stops.forEach((stop) => stop());
  });

  it("stops delivering after unlisten, leaving other subscriptions", async () => {
    const handler = vi.fn();
    const first = await listen("fs-changed", handler);
    const second = await listen("fs-changed", handler);
    first();
    first();
    hostEmits("fs-changed", { path: "/w/a.md", kind: "modify" });
    expect(handler).toHaveBeenCalledTimes(1);
    second();
    hostEmits("fs-changed", { path: "/w/a.md", kind: "modify" });
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it("drops events nobody listens to", () => {
    expect(() => hostEmits("nobody-listens", 1)).not.toThrow();
  });

  it("keeps delivering when a handler throws or unlistens during dispatch", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const after = vi.fn();
    const stopSelf = await listen("pty-exit", () => stopSelf());
    const stopThrower = await listen("pty-exit", () => {
      throw new Error("boom");
    });
    const stopAfter = await listen("pty-exit", after);
    hostEmits("pty-exit", { session_id: "s" });
    hostEmits("pty-exit", { session_id: "s" });
    expect(after).toHaveBeenCalledTimes(2);
    expect(error).toHaveBeenCalledTimes(2);
    stopThrower();
    stopAfter();
    error.mockRestore();
  });
});
