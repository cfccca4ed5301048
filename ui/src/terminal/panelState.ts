// The terminal panel's tabs and sizes as plain data: up to five tabs of up to
// four panes each; a pane id is also the id of its native session.
import type { EnvVar } from "../platform/nativeApi";
import { folderName as pathFolderName } from "../platform/paths";
import { DEFAULT_SCHEME_ID } from "./colorSchemes";
import { launchVariables } from "./providers";

export const MAX_TABS = 5;
export const MAX_PANES = 4;
export const DEFAULT_HEIGHT = 200;
export const MIN_HEIGHT = 100;
export const MAX_HEIGHT_SHARE = 0.6;
export const HEIGHT_STORAGE_KEY = "quirel-terminal-height";
export const SCHEME_STORAGE_KEY = "quirel-terminal-scheme";

export interface TerminalTab {
  id: string;
  cwd: string;
  providerName?: string;
  envVars?: EnvVar[];
  schemeId: string;
  panes: string[];
}

export function newId(): string {
  if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  return Math.random().toString(36).slice(2);
}

export function storedScheme(): string {
  return localStorage.getItem(SCHEME_STORAGE_KEY) || DEFAULT_SCHEME_ID;
}

export function makeTab(cwd: string, provider?: { name: string; envVars: EnvVar[] }): TerminalTab {
  return {
    id: newId(),
    cwd,
    providerName: provider?.name,
    envVars: provider && launchVariables(provider.envVars),
    schemeId: storedScheme(),
    panes: [newId()],
  };
}

// The stored height as a base-10 integer, at least 100; 200 when absent, 0
// or not a number.
export function initialHeight(stored: string | null): number {
  const value = Number.parseInt(stored ?? "", 10);
  if (Number.isNaN(value) || value === 0) return DEFAULT_HEIGHT;
  return Math.max(MIN_HEIGHT, value);
}

export function draggedHeight(startHeight: number, startY: number, y: number, innerHeight: number): number {
  return Math.min(Math.max(startHeight - (y - startY), MIN_HEIGHT), innerHeight * MAX_HEIGHT_SHARE);
}

// The last folder name of the tab's folder ("Terminal" for none), with the
// provider in parentheses.
export const folderName = (cwd: string): string => pathFolderName(cwd, "Terminal");

export function tabLabel(tab: TerminalTab): string {
  const name = folderName(tab.cwd);
  return tab.providerName ? `${name} (${tab.providerName})` : name;
}

// A last pane at an odd position spans both columns.
export function spansBothColumns(index: number, count: number): boolean {
  return index === count - 1 && count % 2 === 1;
}

export function closeTab(tabs: TerminalTab[], index: number, active: number): { tabs: TerminalTab[]; active: number } {
  const rest = tabs.filter((_, i) => i !== index);
  return { tabs: rest, active: Math.min(active, rest.length - 1) };
}
