// The CJK face's declarations, read once: before the first screen when the
// interface speaks Chinese, otherwise once the first screen is ready. Until
// then CJK text shows in the system's font, as it does while any built-in
// font's file is still loading.
let loading: Promise<unknown> | null = null;

export function loadCjkFonts(): Promise<unknown> {
  return (loading ??= import("./cjkFonts.css"));
}
