// A screenshot of the test's X display as a PNG file (WebDriver's own
// screenshot never answers for this view). Reads `xwd -root` (x11-apps) and
// writes its TrueColor pixels as an RGB PNG.
import { execFile } from "node:child_process";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { promisify } from "node:util";
import zlib from "node:zlib";

const run = promisify(execFile);

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(zlib.crc32(body) >>> 0);
  return Buffer.concat([length, body, crc]);
}

// The pixels of an XWD dump in ZPixmap format with 24 or 32 bits a pixel.
function rgbRows(xwd) {
  const field = (index) => xwd.readUInt32BE(index * 4);
  const [headerSize, width, height, byteOrder] = [field(0), field(4), field(5), field(7)];
  const [bitsPerPixel, bytesPerLine, ncolors] = [field(11), field(12), field(19)];
  const masks = [field(14), field(15), field(16)];
  if (field(2) !== 2 || (bitsPerPixel !== 32 && bitsPerPixel !== 24)) throw new Error("unsupported screen format");
  const bytes = bitsPerPixel / 8;
  const shifts = masks.map((mask) => Math.clz32(1) - Math.clz32(mask & -mask));
  const start = headerSize + ncolors * 12;
  const rows = Buffer.alloc(height * (1 + width * 3));
  for (let y = 0; y < height; y++) {
    const out = y * (1 + width * 3);
    for (let x = 0; x < width; x++) {
      const at = start + y * bytesPerLine + x * bytes;
      const pixel = byteOrder === 0 ? xwd.readUIntLE(at, bytes) : xwd.readUIntBE(at, bytes);
      for (let c = 0; c < 3; c++) rows[out + 1 + x * 3 + c] = ((pixel & masks[c]) >>> shifts[c]) & 0xff;
    }
  }
  return { width, height, rows };
}

// An 8-bit RGB PNG of scanlines that each start with their filter byte.
export function encodePng(width, height, rows) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", zlib.deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// The display's pixels: `rows` of RGB, each row led by a filter byte.
export async function displayPixels() {
  const { stdout } = await run("xwd", ["-root", "-silent"], { encoding: "buffer", maxBuffer: 64 << 20 });
  return rgbRows(stdout);
}

export async function screenshotDisplay(file) {
  const { width, height, rows } = await displayPixels();
  const png = encodePng(width, height, rows);
  await mkdir(path.dirname(file), { recursive: true });
  await writeFile(file, png);
}

// A picture for looking at a screen after a run, kept only when
// QUIREL_SCREENSHOTS names a folder.
export async function captureDisplay(name) {
  const folder = process.env.QUIREL_SCREENSHOTS;
  if (folder) await screenshotDisplay(path.join(folder, `${name}.png`));
}
