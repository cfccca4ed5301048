import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost, type SentMessage } from "../../framework/testHost";
import { exportPdf, pageOffsets } from "./pdfExport";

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

describe("pageOffsets", () => {
  it.each([
    [100, [0]],
    [297, [0]],
    [297.5, [0, -297]],
    [297 * 2.5, [0, -297, -594]],
  ])("an image %f mm tall takes %j", (height, offsets) => {
    expect(pageOffsets(height)).toEqual(offsets);
  });
});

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

  it("draws an off-screen copy once the fonts are in, slices it onto A4 pages and writes the file", async () => {
    let copy: HTMLElement | undefined;
    rasterise.mockImplementation(async (element: HTMLElement, options: unknown) => {
      copy = element;
      expect(document.body.contains(element)).toBe(true);
      expect(options).toEqual({ scale: 2, useCORS: true, backgroundColor: "#1a1918" });
      return { width: 1640, height: 1640 * (297 * 2.5) / 210, toDataURL: () => "data:image/png;base64,AA" };
    });
    const done = exportPdf("# Dark", "dark", "a.md", "/docs/a.pdf");
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(rasterise).not.toHaveBeenCalled();
    fontsLoaded();
    await done;

    expect(copy!.style.left).toBe("-9999px");
    expect(copy!.style.width).toBe("820px");
    expect(copy!.style.background).toBe("rgb(26, 25, 24)");
    expect(copy!.querySelector("article.md-body.theme-dark h1")?.textContent).toBe("Dark");
    expect(document.body.contains(copy!)).toBe(false);
    expect(pages.breaks).toBe(2);
    expect(pages.added.map((args) => args.slice(2, 4))).toEqual([[0, 0], [0, -297], [0, -594]]);
    expect(sent.at(-1)).toEqual({ cmd: "write_file", args: { path: "/out/a.pdf", contents: [0x25, 0x50, 0x44, 0x46] } });
  });

  it("removes the copy after a failed drawing and writes nothing", async () => {
    rasterise.mockRejectedValue(new Error("tainted canvas"));
    fontsLoaded();
    await expect(exportPdf("text", "github", "a.md", "/docs/a.pdf")).rejects.toThrow("tainted canvas");
    expect(document.body.children).toHaveLength(0);
    expect(sent.map((m) => m.cmd)).toEqual(["framework:dialog_save"]);
  });
});
