// The style sheet a page drawn through an SVG image carries: such an image
// loads nothing from outside itself, so the window's rules come along as
// text and each web font the window has loaded comes along as a data URL.
// Faces the window has not loaded are left out; the copy, laid out in the
// window first, has loaded every face its text needs.

import { fetchedDataUrl } from "./inlineImages";

const FONT_URL = /url\((["']?)([^"')]+)\1\)/g;

// Font files as data URLs, read once per run of the app.
const fontData = new Map<string, Promise<string | null>>();

function fontDataUrl(address: string): Promise<string | null> {
  let data = fontData.get(address);
  if (!data) {
    data = fetchedDataUrl(address).then((url) => {
      // Asked for again next time.
      if (!url) fontData.delete(address);
      return url;
    });
    fontData.set(address, data);
  }
  return data;
}

const unquoted = (family: string) => family.replace(/^["']|["']$/g, "");
const faceKey = (family: string, weight: string, style: string, range: string) =>
  [unquoted(family), weight, style, range.replace(/\s+/g, "").toUpperCase()].join("|");

function loadedFaces(): Set<string> {
  const keys = new Set<string>();
  document.fonts.forEach((face) => {
    if (face.status === "loaded") keys.add(faceKey(face.family, face.weight, face.style, face.unicodeRange));
  });
  return keys;
}

async function inlinedFace(rule: CSSFontFaceRule): Promise<string> {
  const base = rule.parentStyleSheet?.href ?? document.baseURI;
  const text = rule.cssText;
  const addresses = [...new Set(Array.from(text.matchAll(FONT_URL), (match) => match[2]))].filter(
    (address) => !address.startsWith("data:"),
  );
  const inlined = await Promise.all(addresses.map((address) => fontDataUrl(new URL(address, base).href)));
  const byAddress = new Map(addresses.map((address, index) => [address, inlined[index]]));
  return text.replace(FONT_URL, (whole, _quote, address: string) => {
    const data = byAddress.get(address);
    return data ? `url("${data}")` : whole;
  });
}

function rulesOf(sheet: CSSStyleSheet): CSSRule[] {
  try {
    return Array.from(sheet.cssRules);
  } catch {
    // A sheet from elsewhere whose rules cannot be read.
    return [];
  }
}

export async function pageStyles(): Promise<string> {
  const loaded = loadedFaces();
  const texts: Promise<string>[] = [];
  for (const sheet of Array.from(document.styleSheets)) {
    for (const rule of rulesOf(sheet)) {
      if (rule.type !== CSSRule.FONT_FACE_RULE) {
        texts.push(Promise.resolve(rule.cssText));
        continue;
      }
      const { style } = rule as CSSFontFaceRule;
      const key = faceKey(
        style.getPropertyValue("font-family"),
        style.getPropertyValue("font-weight") || "normal",
        style.getPropertyValue("font-style") || "normal",
        style.getPropertyValue("unicode-range") || "U+0-10FFFF",
      );
      if (loaded.has(key)) texts.push(inlinedFace(rule as CSSFontFaceRule));
    }
  }
  return (await Promise.all(texts)).join("\n");
}
