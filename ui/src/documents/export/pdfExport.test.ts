import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost, type SentMessage } from "../../framework/testHost";
import { exportPdf, pageCount } from "./pdfExport";

const loadImage = vi.hoisted(() => vi.fn());
const drawnRows = vi.hoisted(() => vi.fn());
const pages = vi.hoisted(() => ({ added: [] as unknown[][], breaks: 0 }));
const JPEG = vi.hoisted(() => new Uint8Array([0xff, 0xd8, 0xff]));

vi.mock("./pageImage", async (original) => ({ ...(await original<object>()), svgImage: loadImage, drawnRows }));
vi.mock("./jpegEncoder", () => ({ encodeJpeg: async () => JPEG }));
vi.mock("jspdf", () => ({
  jsPDF: class {
    addImage(...args: unknown[]) {
      pages.added.push(args);
    }
    addPage() {
      pages.breaks++;
    }
    output() {
      return new Uint8Array([0x25, 0x50, 0x44, 0x46]).buffer;
    }
  },
}));

describe("pageCount", () => {
  it.each([
    ["an empty layout still takes one page", 0, 1],
    ["a short layout takes one page", 80, 1],
    ["a layout of exactly one page", 100, 1],
    ["rounding below half a pixel adds no page", 200.4, 2],
    ["two and a half pages take three", 250, 3],
  ])("%s", (_, height, pages) => {
    expect(pageCount(height, 100)).toBe(pages);
  });
});

// The copy the pages were drawn from, out of the SVG image it went into.
function drawnCopy(svg: string): HTMLElement {
  const image = new DOMParser().parseFromString(svg, "image/svg+xml");
  const holder = document.createElement("div");
  holder.innerHTML = image.querySelector("foreignObject")!.innerHTML;
  return holder.firstElementChild as HTMLElement;
}

describe("exportPdf", () => {
  let sent: SentMessage[];
  let fontsLoaded: () => void;

  beforeEach(() => {
    pages.added = [];
    pages.breaks = 0;
    const fonts = new Promise<void>((resolve) => (fontsLoaded = resolve));
    Object.defineProperty(document, "fonts", { configurable: true, value: { ready: fonts, forEach: () => {} } });
    // jsdom has no 2D canvas.
    vi.stubGlobal(
      "OffscreenCanvas",
      class {
        constructor(
          public width: number,
          public height: number,
        ) {}
        getContext() {
          return { fillRect: () => {} };
        }
        transferToImageBitmap() {
          return {};
        }
      },
    );
    loadImage.mockImplementation(async (svg: string) => ({ svg }));
    sent = installFakeHost(async ({ cmd }) => ({ ok: true, value: cmd === "framework:dialog_save" ? "/out/a.pdf" : null }));
  });

  afterEach(() => {
    removeFakeHost();
    loadImage.mockReset();
    drawnRows.mockReset();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
    document.documentElement.removeAttribute("data-theme");
  });

  // jsdom lays nothing out: each block is given a box 600 px tall, one below the other.
  const stackBlocks = () =>
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const siblings = this.parentElement?.localName === "article" ? Array.from(this.parentElement.children) : [];
      const index = siblings.indexOf(this);
      const top = index < 0 ? 0 : 40 + 600 * index;
      const height = index < 0 ? 80 + 600 * (this.querySelector("article")?.children.length ?? 0) : 600;
      return { top, bottom: top + height, height, left: 0, right: 820, width: 820, x: 0, y: top } as DOMRect;
    });

  it("draws the pages from one copy once the fonts are in and writes the file", async () => {
    stackBlocks();
    document.documentElement.setAttribute("data-theme", "dark");
    const done = exportPdf("# Dark\n\none\n\ntwo", "dark", "a.md", "/docs/a.pdf");
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(loadImage).not.toHaveBeenCalled();
    fontsLoaded();
    await done;

    // Three blocks of 600 px and the padding, 1880 px: two pages of about 1160 px.
    expect(loadImage).toHaveBeenCalledTimes(1);
    const [svg] = loadImage.mock.calls[0];
    expect(svg).toMatch(/^<svg xmlns="http:\/\/www.w3.org\/2000\/svg" width="820" height="2319.4\d*" data-theme="dark">/);
    const copy = drawnCopy(svg);
    // At the image's top left, 820 px wide, on the dark page.
    expect(copy.getAttribute("style")).toMatch(/position: static;.* width: 820px;.* background: rgb\(26, 25, 24\)/);
    expect(copy.querySelector("article.md-body.theme-dark h1")?.textContent).toBe("Dark");
    expect([...copy.querySelectorAll("p")].map((p) => p.textContent)).toEqual(["one", "two"]);
    expect(document.body.children).toHaveLength(0);
    // Each page's rows in bands of whole pixels, one below the other, twice as large.
    const drawn = drawnRows.mock.calls.map(([canvas, , top, height, scale, background]) => ({
      width: canvas.width,
      rows: canvas.height,
      top,
      height,
      scale,
      background,
    }));
    const page = 1159.7142857142858;
    expect(drawn.map(({ rows }) => rows)).toEqual([580, 580, 579, 580, 580, 580, 579, 580]);
    expect(drawn.map(({ top }) => top)).toEqual(
      [0, 290, 580, 869.5, page, page + 290, page + 580, page + 869.5].map((top) => expect.closeTo(top)),
    );
    for (const band of drawn) expect(band).toMatchObject({ width: 1640, height: band.rows / 2, scale: 2, background: "#1a1918" });
    expect(pages.breaks).toBe(1);
    expect(pages.added.map((args) => args.slice(0, 6))).toEqual([
      [JPEG, "JPEG", 0, 0, 210, 297],
      [JPEG, "JPEG", 0, 0, 210, 297],
    ]);
    // The bytes cross to the host as base64 text.
    expect(sent.at(-1)).toEqual({ cmd: "write_file", args: { path: "/out/a.pdf", contents: "JVBERg==" } });
  });

  it("stops before the next page once cancelled and writes nothing", async () => {
    stackBlocks();
    const controller = new AbortController();
    drawnRows.mockImplementation(() => controller.abort());
    fontsLoaded();
    await expect(exportPdf("# a\n\nb\n\nc", "github", "a.md", "/docs/a.pdf", controller.signal)).rejects.toThrow(
      "Export cancelled",
    );
    // The first page ends, the second does not start.
    expect(drawnRows).toHaveBeenCalledTimes(4);
    expect(sent.map((m) => m.cmd)).toEqual(["framework:dialog_save"]);
  });

  it("leaves nothing in the page after a failed drawing and writes nothing", async () => {
    loadImage.mockRejectedValue(new Error("image failed"));
    fontsLoaded();
    await expect(exportPdf("text", "github", "a.md", "/docs/a.pdf")).rejects.toThrow("image failed");
    expect(document.body.children).toHaveLength(0);
    expect(sent.map((m) => m.cmd)).toEqual(["framework:dialog_save"]);
  });
});
