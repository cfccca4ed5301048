// The terminal's colour schemes. "default" follows the page's reading theme:
// its dark palette while the root element's data-theme is "dark", its light
// one otherwise.
import type { ITheme } from "@xterm/xterm";

export interface TerminalColorScheme {
  id: string;
  name: string;
  theme: ITheme;
}

type Palette = Required<
  Pick<
    ITheme,
    | "background"
    | "foreground"
    | "cursor"
    | "selectionBackground"
    | "black"
    | "red"
    | "green"
    | "yellow"
    | "blue"
    | "magenta"
    | "cyan"
    | "white"
    | "brightBlack"
    | "brightRed"
    | "brightGreen"
    | "brightYellow"
    | "brightBlue"
    | "brightMagenta"
    | "brightCyan"
    | "brightWhite"
  >
>;

// Columns of each palette, in the order of the Palette fields below.
const FIELDS = [
  "background",
  "foreground",
  "cursor",
  "selectionBackground",
  "black",
  "red",
  "green",
  "yellow",
  "blue",
  "magenta",
  "cyan",
  "white",
  "brightBlack",
  "brightRed",
  "brightGreen",
  "brightYellow",
  "brightBlue",
  "brightMagenta",
  "brightCyan",
  "brightWhite",
] as const;

function palette(values: string): Palette {
  const colours = values.trim().split(/\s+/);
  return Object.fromEntries(FIELDS.map((field, i) => [field, colours[i]])) as Palette;
}

export const DEFAULT_LIGHT = palette(`
  #f8f8f7 #1c1917 #1c1917 rgba(37,99,235,0.15)
  #1c1917 #dc2626 #16a34a #ca8a04 #2563eb #9333ea #0891b2 #e7e5e4
  #78716c #ef4444 #22c55e #eab308 #3b82f6 #a855f7 #06b6d4 #fafaf9`);

export const DEFAULT_DARK = palette(`
  #1a1918 #e7e5e4 #e7e5e4 rgba(96,165,250,0.3)
  #1c1917 #f87171 #4ade80 #facc15 #60a5fa #c084fc #22d3ee #e7e5e4
  #78716c #fca5a5 #86efac #fde047 #93bbfd #d8b4fe #67e8f9 #fafaf9`);

export const TERMINAL_COLOR_SCHEMES: TerminalColorScheme[] = [
  { id: "default", name: "Default", theme: DEFAULT_DARK },
  {
    id: "solarized-dark",
    name: "Solarized Dark",
    theme: palette(`
      #002b36 #839496 #93a1a1 rgba(147,161,161,0.2)
      #073642 #dc322f #859900 #b58900 #268bd2 #d33682 #2aa198 #eee8d5
      #586e75 #cb4b16 #586e75 #657b83 #839496 #6c71c4 #93a1a1 #fdf6e3`),
  },
  {
    id: "nord",
    name: "Nord",
    theme: palette(`
      #2e3440 #d8dee9 #d8dee9 rgba(136,192,208,0.2)
      #3b4252 #bf616a #a3be8c #ebcb8b #81a1c1 #b48ead #88c0d0 #e5e9f0
      #4c566a #bf616a #a3be8c #ebcb8b #81a1c1 #b48ead #8fbcbb #eceff4`),
  },
  {
    id: "catppuccin",
    name: "Catppuccin",
    theme: palette(`
      #1e1e2e #cdd6f4 #f5e0dc rgba(137,180,250,0.2)
      #45475a #f38ba8 #a6e3a1 #f9e2af #89b4fa #f5c2e7 #94e2d5 #bac2de
      #585b70 #f38ba8 #a6e3a1 #f9e2af #89b4fa #f5c2e7 #94e2d5 #a6adc8`),
  },
  {
    id: "rose-pine",
    name: "Rosé Pine",
    theme: palette(`
      #191724 #e0def4 #56526e rgba(110,106,134,0.3)
      #26233a #eb6f92 #9ccfd8 #f6c177 #31748f #c4a7e7 #ebbcba #e0def4
      #6e6a86 #eb6f92 #9ccfd8 #f6c177 #31748f #c4a7e7 #ebbcba #e0def4`),
  },
];

export const DEFAULT_SCHEME_ID = "default";

export function pageIsDark(): boolean {
  return document.documentElement.getAttribute("data-theme") === "dark";
}

// The palette of a scheme id at this moment; an unknown id gets the dark one.
export function paletteFor(schemeId: string): ITheme {
  if (schemeId === DEFAULT_SCHEME_ID) return pageIsDark() ? DEFAULT_DARK : DEFAULT_LIGHT;
  return TERMINAL_COLOR_SCHEMES.find((scheme) => scheme.id === schemeId)?.theme ?? DEFAULT_DARK;
}
