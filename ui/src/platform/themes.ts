export type ThemeId = "github" | "minimal" | "dark";

// The interface and reading themes, in the order the appearance page shows
// them; "dark" is the one dark interface theme.
export const ThemeTable: readonly { id: ThemeId; labelKey: `theme.${ThemeId}` }[] = [
  { id: "github", labelKey: "theme.github" },
  { id: "minimal", labelKey: "theme.minimal" },
  { id: "dark", labelKey: "theme.dark" },
];

export function isThemeId(value: unknown): value is ThemeId {
  return ThemeTable.some((theme) => theme.id === value);
}
