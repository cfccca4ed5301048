import { describe, expect, it } from "vitest";
import { imagePixelSize, imageVerdict, MAX_IMAGE_FILE_BYTES } from "./imageSize";

const bytes = (...parts: (string | number[])[]) =>
  Uint8Array.from(parts.flatMap((part) => (typeof part === "string" ? [...part].map((c) => c.charCodeAt(0)) : part)));
const be16 = (n: number) => [n >>> 8, n & 0xff];
const be32 = (n: number) => [n >>> 24, (n >>> 16) & 0xff, (n >>> 8) & 0xff, n & 0xff];
const le16 = (n: number) => [n & 0xff, n >>> 8];
const le24 = (n: number) => [n & 0xff, (n >>> 8) & 0xff, n >>> 16];
const le32 = (n: number) => [...le16(n & 0xffff), ...le16(n >>> 16)];

const png = (width: number, height: number) => bytes([0x89], "PNG\r\n\x1a\n", be32(13), "IHDR", be32(width), be32(height), [8, 6, 0, 0, 0]);
// A JPEG whose frame header follows metadata and fill bytes.
const jpeg = (width: number, height: number) =>
  bytes([0xff, 0xd8, 0xff, 0xe1], be16(6), "Exif", [0xff, 0xff, 0xc2], be16(17), [8], be16(height), be16(width), [3]);

describe("imagePixelSize", () => {
  it.each([
    ["PNG", png(40_000, 30_000), { width: 40_000, height: 30_000 }],
    ["JPEG after metadata", jpeg(12_000, 9_000), { width: 12_000, height: 9_000 }],
    ["GIF", bytes("GIF89a", le16(640), le16(480)), { width: 640, height: 480 }],
    ["lossy WebP", bytes("RIFF", le32(0), "WEBPVP8 ", le32(0), [0, 0, 0, 0x9d, 0x01, 0x2a], le16(16_383), le16(200)), { width: 16_383, height: 200 }],
    ["lossless WebP", bytes("RIFF", le32(0), "WEBPVP8L", le32(0), [0x2f], le32(99 | (49 << 14))), { width: 100, height: 50 }],
    ["extended WebP", bytes("RIFF", le32(0), "WEBPVP8X", le32(0), le32(0), le24(19_999), le24(9_999)), { width: 20_000, height: 10_000 }],
    ["top-down BMP", bytes("BM", le32(0), le32(0), le32(0), le32(40), le32(3000), le32(-2000 >>> 0)), { width: 3000, height: 2000 }],
    ["old BMP", bytes("BM", le32(0), le32(0), le32(0), le32(12), le16(300), le16(200)), { width: 300, height: 200 }],
  ])("reads the size of a %s", (_kind, head, size) => {
    expect(imagePixelSize(head)).toEqual(size);
  });

  it.each([
    ["a cut PNG header", png(10, 10).subarray(0, 20)],
    ["a JPEG cut before its frame header", jpeg(10, 10).subarray(0, 14)],
    ["an SVG", bytes("<svg xmlns='http://www.w3.org/2000/svg'/>")],
    ["zeros", new Uint8Array(64)],
  ])("knows no size for %s", (_what, head) => {
    expect(imagePixelSize(head)).toBeNull();
  });
});

describe("imageVerdict", () => {
  it.each([
    ["a photograph", 8_000_000, png(6000, 4000), { shown: true }],
    ["an image without a size in its header", 1000, bytes("<svg/>"), { shown: true }],
    ["an image past the pixel bound", 1000, png(10_001, 10_000), { shown: false, reason: "pixels", size: { width: 10_001, height: 10_000 } }],
    ["a file past the size bound", MAX_IMAGE_FILE_BYTES + 1, png(10, 10), { shown: false, reason: "file", bytes: MAX_IMAGE_FILE_BYTES + 1 }],
  ])("%s", (_what, fileBytes, head, verdict) => {
    expect(imageVerdict(fileBytes, head)).toEqual(verdict);
  });
});
