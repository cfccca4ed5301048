import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeHost, removeFakeHost } from "../framework/testHost";
import { AppRoot } from "./AppRoot";
import { updateSettings } from "../platform/settingsFile";

let settingsFile: Record<string, unknown>;
let offeredUpdate: { version: string } | null;
let installs: number;
let initialFile: string | null;

beforeEach(() => {
  settingsFile = {};
  offeredUpdate = null;
  installs = 0;
  initialFile = null;
  installFakeHost(async ({ cmd, args }) => {
    switch (cmd) {
      case "load_settings":
        return { ok: true, value: settingsFile };
      case "update_settings":
        settingsFile = { ...settingsFile, ...(args!.change as Record<string, unknown>) };
        return { ok: true, value: null };
      case "get_initial_file":
        return { ok: true, value: initialFile };
      case "list_directory":
        return { ok: true, value: { entries: [], truncated: false, total: 0 } };
      case "bm25_init":
      case "preload_python_env":
        return { ok: true, value: null };
      case "framework:update_check":
        return { ok: true, value: offeredUpdate };
      case "framework:update_install":
        installs++;
        return { ok: false, error: "signature does not verify" };
      case "framework:home_dir":
        return { ok: true, value: "/home/u" };
      default:
        return { ok: false, error: `Command ${cmd} not found` };
    }
  });
});

afterEach(async () => {
  cleanup();
  // Settings changes run one after another: let this test's finish first.
  await updateSettings({}).catch(() => {});
  removeFakeHost();
  localStorage.clear();
  delete document.documentElement.dataset.ready;
});

const pause = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 20)));

async function startApp() {
  render(<AppRoot />);
  for (let i = 0; i < 250 && document.documentElement.dataset.ready !== "1"; i++) await pause();
  expect(document.documentElement.dataset.ready).toBe("1");
}

const menu = (id: string) => act(() => window.__quirel_event!("menu-action", id));
const key = (init: KeyboardEventInit) => fireEvent.keyDown(document, init);
const devMode = () => localStorage.getItem("quirel-devmode");

describe("MainApp", () => {
  it("starts on the English welcome screen in the stored theme", async () => {
    localStorage.setItem("quirel-theme", "dark");
    await startApp();
    expect(screen.getByText("Open a folder to get started")).toBeTruthy();
    expect(document.documentElement.dataset.theme).toBe("dark");
  });

  it("toggles developer mode once per key press and once per menu action", async () => {
    await startApp();
    key({ key: "d", ctrlKey: true });
    expect(devMode()).toBe("true");
    menu("dev_mode");
    expect(devMode()).toBe("false");
    menu("website");
    menu("unknown");
    expect(devMode()).toBe("false");
  });

  it("opens the about dialog from the menu with the shortcut table", async () => {
    await startApp();
    menu("shortcuts");
    expect(screen.getByRole("dialog", { name: "About Quirel" })).toBeTruthy();
    expect(screen.getByText("Ctrl+Shift+E")).toBeTruthy();
  });

  it("opens the debug console with Ctrl+Shift+L only in developer mode", async () => {
    await startApp();
    key({ key: "L", ctrlKey: true, shiftKey: true });
    expect(screen.queryByText("Dev Console")).toBeNull();
    key({ key: "d", ctrlKey: true });
    key({ key: "L", ctrlKey: true, shiftKey: true });
    expect(screen.getByText("Dev Console")).toBeTruthy();
  });

  it("applies a theme chosen in the settings and writes it to both places", async () => {
    settingsFile = { language: "en", retention_days: 5 };
    await startApp();
    menu("settings");
    fireEvent.click(screen.getByText("Dark"));
    expect(document.documentElement.dataset.theme).toBe("dark");
    for (let i = 0; i < 100 && settingsFile.theme !== "dark"; i++) await pause();
    expect(settingsFile).toEqual({ language: "en", retention_days: 5, theme: "dark" });
    expect(localStorage.getItem("quirel-theme")).toBe("dark");
  });

  it("adopts a valid theme from the settings file", async () => {
    settingsFile = { theme: "minimal" };
    await startApp();
    for (let i = 0; i < 100 && localStorage.getItem("quirel-theme") !== "minimal"; i++) await pause();
    expect(localStorage.getItem("quirel-theme")).toBe("minimal");
    expect(document.documentElement.dataset.theme).toBe("");
  });

  it("offers an update in a banner; a failed installation hides it without a message", async () => {
    offeredUpdate = { version: "2.9.0" };
    await startApp();
    for (let i = 0; i < 100 && !screen.queryByText("Quirel v2.9.0 is available"); i++) await pause();
    fireEvent.click(screen.getByText("Update Now →"));
    for (let i = 0; i < 100 && screen.queryByText("Quirel v2.9.0 is available"); i++) await pause();
    expect(screen.queryByText("Quirel v2.9.0 is available")).toBeNull();
    expect(installs).toBe(1);
    expect(document.querySelectorAll(".toast-item")).toHaveLength(0);
  });

  it("reports ready only once the folder it started with is on screen", async () => {
    initialFile = "/home/u/notes";
    // Already loaded, as it is in the window once the page has asked for it.
    await import("../documents/ContentView");
    // What the page shows at the moment it reports ready, before anything
    // else runs.
    let crumbAtReady: string | undefined;
    const watch = new MutationObserver(() => {
      if (document.documentElement.dataset.ready !== "1" || crumbAtReady !== undefined) return;
      crumbAtReady = [...document.querySelectorAll(".toolbar-breadcrumb")].map((crumb) => crumb.textContent).join("/");
    });
    watch.observe(document.documentElement, { attributes: true, attributeFilter: ["data-ready"] });
    await startApp();
    watch.disconnect();
    expect(crumbAtReady).toBe("home/u/notes");
  });

  it("hides the update banner for this run with Later", async () => {
    offeredUpdate = { version: "2.9.0" };
    await startApp();
    for (let i = 0; i < 100 && !screen.queryByText("Later"); i++) await pause();
    fireEvent.click(screen.getByText("Later"));
    expect(screen.queryByText("Quirel v2.9.0 is available")).toBeNull();
    expect(installs).toBe(0);
  });
});
