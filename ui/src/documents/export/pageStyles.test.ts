import { afterEach, describe, expect, it, vi } from "vitest";
import { pageStyles } from "./pageStyles";

describe("pageStyles", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it("carries the rules and, as data URLs, only the faces the window has loaded", async () => {
    // jsdom keeps no font sources: the sheet is given as the engine reads it.
    const face = (weight: string, file: string) => ({
      type: CSSRule.FONT_FACE_RULE,
      cssText: `@font-face { font-family: "Body"; font-weight: ${weight}; src: url("${file}") format("woff2"); }`,
      style: { getPropertyValue: (name: string) => ({ "font-family": '"Body"', "font-weight": weight })[name] ?? "" },
      parentStyleSheet: { href: "quirel://localhost/assets/index.css" },
    });
    const rules = [
      { type: CSSRule.STYLE_RULE, cssText: ".md-body h1 { color: red; }" },
      face("400", "body.woff2"),
      face("700", "bold.woff2"),
    ];
    vi.spyOn(document, "styleSheets", "get").mockReturnValue([{ cssRules: rules }] as unknown as StyleSheetList);
    const faces = [
      { family: '"Body"', weight: "400", style: "normal", unicodeRange: "U+0-10FFFF", status: "loaded" },
      { family: '"Body"', weight: "700", style: "normal", unicodeRange: "U+0-10FFFF", status: "unloaded" },
    ];
    Object.defineProperty(document, "fonts", { configurable: true, value: { forEach: (each: (face: object) => void) => faces.forEach(each) } });
    const fetched: string[] = [];
    vi.stubGlobal("fetch", async (address: string) => {
      fetched.push(address);
      return { ok: true, blob: async () => new Blob([new Uint8Array([1, 2, 3])], { type: "font/woff2" }) };
    });

    const styles = await pageStyles();
    expect(styles).toContain(".md-body h1");
    expect(styles).toContain('url("data:font/woff2;base64,AQID")');
    expect(styles).not.toContain("bold.woff2");
    expect(fetched).toEqual(["quirel://localhost/assets/body.woff2"]);
  });
});
