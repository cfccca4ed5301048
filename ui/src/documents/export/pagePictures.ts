// The pictures of a PDF export's copy, drawn over the copy's image from their
// own bitmaps: an image nested in the copy's SVG image is decoded on the
// engine's own time, and a large one would come out blank. Each is decoded at
// the size it is drawn, once the page it reaches into is painted, and let go
// after its last page, so that only a page's worth of pictures is held.
import type { Picture } from "./pageImage";

// A see-through pixel that holds a picture's place in the copy.
const PLACE_HOLDER = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

interface Placed {
  source: HTMLImageElement;
  // As the document gives it.
  address: string;
  x: number;
  y: number;
  width: number;
  height: number;
}

export class PagePictures {
  private readonly decoded = new Map<Placed, Picture | null>();
  // The addresses of the images that cannot be drawn.
  readonly undrawn: string[] = [];

  private constructor(
    private readonly placed: Placed[],
    private readonly scale: number,
  ) {}

  // Takes the pictures out of `copy`, laid out in the window, each leaving a
  // see-through stand-in of its size. `addresses` are the images' addresses
  // as the document gives them.
  static takenOut(copy: HTMLElement, addresses: Map<HTMLImageElement, string>, scale: number): PagePictures {
    const origin = copy.getBoundingClientRect();
    const placed: Placed[] = [];
    const pictures = new PagePictures(placed, scale);
    for (const image of Array.from(copy.querySelectorAll("img"))) {
      const box = image.getBoundingClientRect();
      const address = addresses.get(image) ?? image.getAttribute("src") ?? "";
      if (!image.naturalWidth) {
        pictures.undrawn.push(address);
        continue;
      }
      // One laid out with no size is what the document asks for.
      if (box.width < 1 || box.height < 1) continue;
      const source = new Image();
      source.src = image.src;
      placed.push({ source, address, x: box.left - origin.left, y: box.top - origin.top, width: box.width, height: box.height });
      image.style.boxSizing = "border-box";
      image.style.width = `${box.width}px`;
      image.style.height = `${box.height}px`;
      image.style.visibility = "hidden";
      image.src = PLACE_HOLDER;
    }
    return pictures;
  }

  // The pictures that reach into the rows `top` to `bottom`, decoded; those
  // wholly above `top` are let go.
  async reaching(top: number, bottom: number): Promise<Picture[]> {
    for (const [placed, picture] of this.decoded) {
      if (placed.y + placed.height <= top) {
        picture?.bitmap.close();
        this.decoded.delete(placed);
      }
    }
    const shown: Picture[] = [];
    for (const placed of this.placed) {
      if (placed.y >= bottom || placed.y + placed.height <= top) continue;
      if (!this.decoded.has(placed)) {
        const picture = await this.decodedPicture(placed);
        if (!picture) this.undrawn.push(placed.address);
        this.decoded.set(placed, picture);
      }
      const picture = this.decoded.get(placed);
      if (picture) shown.push(picture);
    }
    return shown;
  }

  close(): void {
    for (const picture of this.decoded.values()) picture?.bitmap.close();
    this.decoded.clear();
  }

  private async decodedPicture({ source, x, y, width, height }: Placed): Promise<Picture | null> {
    try {
      await source.decode();
      const bitmap = await createImageBitmap(source, {
        resizeWidth: Math.max(1, Math.round(width * this.scale)),
        resizeHeight: Math.max(1, Math.round(height * this.scale)),
        resizeQuality: "high",
      });
      return { bitmap, x, y, width, height };
    } catch {
      return null;
    }
  }
}
