// html2canvas reads colours only in the rgb, hsl, hex and named forms; newer
// colour functions (oklch, color-mix, …) make it fail. Before a copy of the
// document is drawn, every colour it uses is written inline in plain sRGB.
const COLOUR_PROPERTIES = [
  "color",
  "background-color",
  "border-top-color",
  "border-right-color",
  "border-bottom-color",
  "border-left-color",
  "outline-color",
  "text-decoration-color",
  "box-shadow",
  "text-shadow",
];

const NEWER_COLOUR = /\b(?:oklch|oklab|lch|lab|hwb|color-mix|color)\((?:[^()]|\([^()]*\))*\)/g;

// The colour as the engine draws it, read back from one pixel.
function toRgba(colour: string, context: CanvasRenderingContext2D): string {
  context.clearRect(0, 0, 1, 1);
  context.fillStyle = "rgba(0, 0, 0, 0)";
  context.fillStyle = colour;
  context.fillRect(0, 0, 1, 1);
  const [r, g, b, a] = context.getImageData(0, 0, 1, 1).data;
  return `rgba(${r}, ${g}, ${b}, ${Math.round((a / 255) * 1000) / 1000})`;
}

export function writePlainColours(root: HTMLElement): void {
  const context = document.createElement("canvas").getContext("2d", { willReadFrequently: true });
  if (!context) return;
  const converted = new Map<string, string>();
  const plain = (colour: string) => {
    let rgba = converted.get(colour);
    if (rgba === undefined) {
      rgba = toRgba(colour, context);
      converted.set(colour, rgba);
    }
    return rgba;
  };
  for (const element of [root, ...Array.from(root.querySelectorAll<HTMLElement>("*"))]) {
    const style = getComputedStyle(element);
    for (const property of COLOUR_PROPERTIES) {
      const value = style.getPropertyValue(property);
      if (value.search(NEWER_COLOUR) !== -1) element.style.setProperty(property, value.replace(NEWER_COLOUR, plain));
    }
  }
}
