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

// A picture of the copy, at its place in the copy's px, decoded at the size drawn.
export interface Picture {
  bitmap: ImageBitmap;
  x: number;
  y: number;
  width: number;
  height: number;
}

// The image's rows `top` to `top + height` (its own px) drawn over `canvas`,
// `scale` times as large, with the pictures that reach into them, as a
// bitmap. The engine paints them when the bitmap is taken, all in that step;
// the canvas is left blank.
export function drawnRows(
  canvas: OffscreenCanvas,
  image: HTMLImageElement,
  top: number,
  height: number,
  scale: number,
  background: string,
  pictures: readonly Picture[] = [],
): ImageBitmap {
  const context = canvas.getContext("2d");
  if (!context) throw new Error("no 2D canvas");
  context.fillStyle = background;
  context.fillRect(0, 0, canvas.width, canvas.height);
  context.drawImage(image, 0, top, canvas.width / scale, height, 0, 0, canvas.width, height * scale);
  for (const { bitmap, x, y, width, height: tall } of pictures) {
    if (y < top + height && y + tall > top) context.drawImage(bitmap, x * scale, (y - top) * scale, width * scale, tall * scale);
  }
  return canvas.transferToImageBitmap();
}
