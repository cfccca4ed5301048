// The faces the first screen draws, asked for as the page starts. A layout
// that finds them still loading resolves every family of each stack through
// the system's font matching, which took about 100 ms here, and lays out
// again when they arrive.
const FIRST_SCREEN_FACES = [
  '400 1em "DM Sans"',
  '500 1em "DM Sans"',
  '600 1em "DM Sans"',
  '700 1em "DM Sans"',
  '600 1em "Crimson Pro"',
  '400 1em "JetBrains Mono"',
];

export function loadFirstScreenFonts(): void {
  for (const face of FIRST_SCREEN_FACES) void document.fonts.load(face);
}
