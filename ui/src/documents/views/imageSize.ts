// What an image would cost to show, known before the web view decodes it:
// its pixel size read from the header of the kinds whose header holds it,
// and the file's size. Decoding a huge image holds up and fills the web
// process, so one past a bound is refused and never handed to an <img>.

export interface PixelSize {
  width: number;
  height: number;
}

// Decoded, an image takes four bytes a pixel.
export const MAX_IMAGE_PIXELS = 100_000_000;
// The largest image file the viewer loads.
export const MAX_IMAGE_FILE_BYTES = 100 * 1024 * 1024;
// Enough of the file to reach the size in the header of every kind below,
// a JPEG's metadata segments before its frame header included.
export const IMAGE_HEAD_BYTES = 256 * 1024;

export type ImageVerdict =
  | { shown: true }
  | { shown: false; reason: "pixels"; size: PixelSize }
  | { shown: false; reason: "file"; bytes: number };

const ascii = (bytes: Uint8Array, at: number, text: string) =>
  at + text.length <= bytes.length && [...text].every((char, i) => bytes[at + i] === char.charCodeAt(0));

function view(bytes: Uint8Array) {
  const data = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const fits = (at: number, length: number) => at >= 0 && at + length <= bytes.length;
  return {
    u8: (at: number) => (fits(at, 1) ? data.getUint8(at) : null),
    u16be: (at: number) => (fits(at, 2) ? data.getUint16(at) : null),
    u32be: (at: number) => (fits(at, 4) ? data.getUint32(at) : null),
    u16le: (at: number) => (fits(at, 2) ? data.getUint16(at, true) : null),
    u24le: (at: number) => (fits(at, 3) ? data.getUint16(at, true) + data.getUint8(at + 2) * 65536 : null),
    u32le: (at: number) => (fits(at, 4) ? data.getUint32(at, true) : null),
    i32le: (at: number) => (fits(at, 4) ? data.getInt32(at, true) : null),
  };
}

const sized = (width: number | null, height: number | null): PixelSize | null =>
  width === null || height === null ? null : { width, height };

function pngSize(bytes: Uint8Array): PixelSize | null {
  const { u32be } = view(bytes);
  return ascii(bytes, 12, "IHDR") ? sized(u32be(16), u32be(20)) : null;
}

function gifSize(bytes: Uint8Array): PixelSize | null {
  const { u16le } = view(bytes);
  return sized(u16le(6), u16le(8));
}

// Markers without a length, and the frame headers that hold the size.
const JPEG_STANDALONE = new Set([0x01, 0xd0, 0xd1, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8]);
const JPEG_FRAME = new Set([0xc0, 0xc1, 0xc2, 0xc3, 0xc5, 0xc6, 0xc7, 0xc9, 0xca, 0xcb, 0xcd, 0xce, 0xcf]);

function jpegSize(bytes: Uint8Array): PixelSize | null {
  const { u8, u16be } = view(bytes);
  let at = 2;
  for (;;) {
    if (u8(at) !== 0xff) return null;
    const marker = u8(at + 1);
    if (marker === null) return null;
    if (marker === 0xff) {
      at++;
      continue;
    }
    if (JPEG_FRAME.has(marker)) return sized(u16be(at + 7), u16be(at + 5));
    if (JPEG_STANDALONE.has(marker)) {
      at += 2;
      continue;
    }
    const length = u16be(at + 2);
    if (length === null || length < 2) return null;
    at += 2 + length;
  }
}

function webpSize(bytes: Uint8Array): PixelSize | null {
  const { u8, u16le, u24le, u32le } = view(bytes);
  if (ascii(bytes, 12, "VP8X")) {
    const width = u24le(24);
    const height = u24le(27);
    return width === null || height === null ? null : { width: width + 1, height: height + 1 };
  }
  if (ascii(bytes, 12, "VP8L")) {
    const bits = u8(20) === 0x2f ? u32le(21) : null;
    return bits === null ? null : { width: (bits & 0x3fff) + 1, height: ((bits >>> 14) & 0x3fff) + 1 };
  }
  if (ascii(bytes, 12, "VP8 ")) {
    const width = u16le(26);
    const height = u16le(28);
    return width === null || height === null ? null : { width: width & 0x3fff, height: height & 0x3fff };
  }
  return null;
}

function bmpSize(bytes: Uint8Array): PixelSize | null {
  const { u16le, u32le, i32le } = view(bytes);
  // The oldest header holds 16-bit sizes; the later ones signed 32-bit ones
  // (a negative height is a picture stored top-down).
  if (u32le(14) === 12) return sized(u16le(18), u16le(20));
  const width = i32le(18);
  const height = i32le(22);
  return width === null || height === null ? null : { width: Math.abs(width), height: Math.abs(height) };
}

// The pixel size the header of a PNG, JPEG, GIF, WebP or BMP file states, or
// null for another kind or a header cut short.
export function imagePixelSize(head: Uint8Array): PixelSize | null {
  if (head[0] === 0x89 && ascii(head, 1, "PNG\r\n\x1a\n")) return pngSize(head);
  if (head[0] === 0xff && head[1] === 0xd8) return jpegSize(head);
  if (ascii(head, 0, "GIF87a") || ascii(head, 0, "GIF89a")) return gifSize(head);
  if (ascii(head, 0, "RIFF") && ascii(head, 8, "WEBP")) return webpSize(head);
  if (ascii(head, 0, "BM")) return bmpSize(head);
  return null;
}

export function imageVerdict(fileBytes: number, head: Uint8Array): ImageVerdict {
  if (fileBytes > MAX_IMAGE_FILE_BYTES) return { shown: false, reason: "file", bytes: fileBytes };
  const size = imagePixelSize(head);
  if (size && size.width * size.height > MAX_IMAGE_PIXELS) return { shown: false, reason: "pixels", size };
  return { shown: true };
}

// The size a response states for the whole file: after the slash of the
// range it holds, else its length.
function statedFileBytes(response: Response): number {
  const range = /\/(\d+)$/.exec(response.headers.get("Content-Range") ?? "");
  return Number(range ? range[1] : response.headers.get("Content-Length"));
}

// The first IMAGE_HEAD_BYTES of the image at `src` and the file's size, read
// without loading the rest: asked for as a range, so that the host hands over
// no more (one that answers with the whole file is cut off once the head is in).
export async function readImageHead(src: string, signal?: AbortSignal): Promise<{ head: Uint8Array; fileBytes: number }> {
  const response = await fetch(src, { signal, headers: { Range: `bytes=0-${IMAGE_HEAD_BYTES - 1}` } });
  if (!response.ok || !response.body) throw new Error(`Cannot read the image (${response.status})`);
  const declared = statedFileBytes(response);
  const reader = response.body.getReader();
  const head = new Uint8Array(IMAGE_HEAD_BYTES);
  let length = 0;
  let more = true;
  while (length < head.length) {
    const { done, value } = await reader.read();
    if (done) {
      more = false;
      break;
    }
    head.set(value.subarray(0, head.length - length), length);
    length += value.byteLength;
  }
  if (more) await reader.cancel();
  const fileBytes = Number.isFinite(declared) && declared > 0 ? declared : length;
  return { head: head.subarray(0, Math.min(length, head.length)), fileBytes };
}
