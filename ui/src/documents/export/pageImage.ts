// The laid-out copy of the document drawn by the web engine itself: the copy
// goes into an SVG image as a foreign object, with the window's styles, and
// the image is drawn onto a canvas a band at a time. Text is shaped, list
// markers and decorations placed exactly as the window shows them. The image
// must be a data URL: one from a blob URL taints the canvas.

// What the copy inherits in the window from the elements around it, which the
// image does not have.
const INHERITED = [
  "color",
  "font-family",
  "font-size",
  "font-style",
  "font-weight",
  "font-feature-settings",
  "letter-spacing",
  "line-height",
  "text-rendering",
  "-webkit-font-smoothing",
];

export function inheritedText(element: HTMLElement): [string, string][] {
  const style = getComputedStyle(element);
  return INHERITED.flatMap((property) => {
    const value = style.getPropertyValue(property);
    return value ? [[property, value] as [string, string]] : [];
  });
}

// The SVG text of `copy` (not in the page) `width` × `height` px, drawn with `styles`.
export function copySvg(copy: HTMLElement, styles: string, width: number, height: number): string {
  const theme = document.documentElement.getAttribute("data-theme");
  const root = theme === null ? "" : ` data-theme="${theme.replace(/[^\w-]/g, "")}"`;
  const body = new XMLSerializer().serializeToString(copy);
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}"${root}>` +
    `<style><![CDATA[${styles.replaceAll("]]>", "]]]]><![CDATA[>")}]]></style>` +
    `<foreignObject x="0" y="0" width="100%" height="100%">${body}</foreignObject></svg>`
  );
}

export async function svgImage(svg: string): Promise<HTMLImageElement> {
  const image = new Image();
  image.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
  await image.decode();
  return image;
}

// Draws the image's rows `top` to `top + height` (its own px) at the canvas's
// row `at`, `scale` times as large. The engine paints the image's part there
// and then, in this step.
export function drawRows(
  canvas: OffscreenCanvas,
  image: HTMLImageElement,
  top: number,
  height: number,
  at: number,
  scale: number,
): void {
  const context = canvas.getContext("2d");
  if (!context) throw new Error("no 2D canvas");
  const width = canvas.width / scale;
  context.drawImage(image, 0, top, width, height, 0, at, canvas.width, height * scale);
}
