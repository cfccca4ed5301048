import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost, type SentMessage } from "../../framework/testHost";
import { exportPdf, pageSlices } from "./pdfExport";

const rasterise = vi.hoisted(() => vi.fn());
const pages = vi.hoisted(() => ({ added: [] as unknown[][], breaks: 0 }));

vi.mock("html2canvas", () => ({ default: rasterise }));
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

describe("pageSlices", () => {
  const H = 100;
  it.each([
    ["a short layout takes one page", [{ top: 40, bottom: 60 }], 80, [{ top: 0, blocks: [0] }]],
    ["an empty layout still takes one page", [], 0, [{ top: 0, blocks: [] }]],
    [
      "a block across an edge is on both pages",
      [{ top: 40, bottom: 90 }, { top: 90, bottom: 130 }, { top: 140, bottom: 180 }],
      220,
      [
        { top: 0, blocks: [0, 1] },
        { top: 100, blocks: [1, 2] },
        { top: 200, blocks: [] },
      ],
    ],
    ["a block taller than a page is on every page it spans", [{ top: 10, bottom: 250 }], 260, [
      { top: 0, blocks: [0] },
      { top: 100, blocks: [0] },
      { top: 200, blocks: [0] },
    ]],
  ])("%s", (_, blocks, height, slices) => {
    expect(pageSlices(blocks, height, H)).toEqual(slices);
  });
});

const drawnPage = () => ({ width: 1640, height: 2320, toDataURL: (type: string) => `data:${type};base64,AA` });

describe("exportPdf", () => {
  let sent: SentMessage[];
  let fontsLoaded: () => void;

  beforeEach(() => {
    pages.added = [];
    pages.breaks = 0;
    // jsdom has no 2D canvas; the colour rewrite has its own test.
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
    const fonts = new Promise<void>((resolve) => (fontsLoaded = resolve));
    Object.defineProperty(document, "fonts", { configurable: true, value: { ready: fonts } });
    sent = installFakeHost(async ({ cmd }) => ({ ok: true, value: cmd === "framework:dialog_save" ? "/out/a.pdf" : null }));
  });

  afterEach(() => {
    removeFakeHost();
    rasterise.mockReset();
    vi.restoreAllMocks();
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

  it("draws each page from its own off-screen copy once the fonts are in and writes the file", async () => {
    stackBlocks();
    const copies: HTMLElement[] = [];
    rasterise.mockImplementation(async (element: HTMLElement, options: { ignoreElements: (e: Element) => boolean }) => {
      copies.push(element);
      expect(document.body.contains(element)).toBe(true);
      expect(options).toMatchObject({ scale: 2, useCORS: true, backgroundColor: "#1a1918" });
      expect(options.ignoreElements(document.head)).toBe(false);
      expect(options.ignoreElements(element.querySelector("article")!)).toBe(false);
      return drawnPage();
    });
    const done = exportPdf("# Dark\n\none\n\ntwo", "dark", "a.md", "/docs/a.pdf");
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(rasterise).not.toHaveBeenCalled();
    fontsLoaded();
    await done;

    // Three blocks of 600 px in 1880 px: two pages of about 1160 px.
    expect(copies).toHaveLength(2);
    expect(copies[0].style.left).toBe("-9999px");
    expect(copies[0].style.width).toBe("820px");
    expect(copies[0].style.background).toBe("rgb(26, 25, 24)");
    expect(copies[0].querySelector("article.md-body.theme-dark h1")?.textContent).toBe("Dark");
    expect([...copies[1].querySelectorAll("p")].map((p) => p.textContent)).toEqual(["one", "two"]);
    expect(copies.every((copy) => !document.body.contains(copy))).toBe(true);
    expect(pages.breaks).toBe(1);
    expect(pages.added.map((args) => args.slice(0, 6))).toEqual([
      ["data:image/jpeg;base64,AA", "JPEG", 0, 0, 210, 297],
      ["data:image/jpeg;base64,AA", "JPEG", 0, 0, 210, 297],
    ]);
    // The bytes cross to the host as base64 text.
    expect(sent.at(-1)).toEqual({ cmd: "write_file", args: { path: "/out/a.pdf", contents: "JVBERg==" } });
  });

  it("stops before the next page once cancelled and writes nothing", async () => {
    stackBlocks();
    const controller = new AbortController();
    rasterise.mockImplementation(async () => {
      controller.abort();
      return drawnPage();
    });
    fontsLoaded();
    await expect(exportPdf("# a\n\nb\n\nc", "github", "a.md", "/docs/a.pdf", controller.signal)).rejects.toThrow(
      "Export cancelled",
    );
    expect(rasterise).toHaveBeenCalledTimes(1);
    expect(sent.map((m) => m.cmd)).toEqual(["framework:dialog_save"]);
  });

  it("removes the copy after a failed drawing and writes nothing", async () => {
    rasterise.mockRejectedValue(new Error("tainted canvas"));
    fontsLoaded();
    await expect(exportPdf("text", "github", "a.md", "/docs/a.pdf")).rejects.toThrow("tainted canvas");
    expect(document.body.children).toHaveLength(0);
    expect(sent.map((m) => m.cmd)).toEqual(["framework:dialog_save"]);
  });
});
