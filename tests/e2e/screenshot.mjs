// Pictures of the whole X display for looking at a screen after a run.
// WebDriver's own screenshot never answers under this Xvfb, so the display is
// read with xwd (x11-apps) and written as PNG here.
import { execFile } from "node:child_process";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { promisify } from "node:util";
import { crc32, deflateSync } from "node:zlib";

const run = promisify(execFile);

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "latin1");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// An XWD dump of a 24-bit TrueColor screen (24 or 32 bits a pixel) as RGB PNG.
function xwdToPng(xwd) {
  const field = (i) => xwd.readUInt32BE(i * 4);
  const [headerSize, width, height, byteOrder, bitsPerPixel, bytesPerLine, colours] = [0, 4, 5, 7, 11, 12, 19].map(field);
  if (bitsPerPixel !== 24 && bitsPerPixel !== 32) throw new Error(`xwd: ${bitsPerPixel} bits a pixel`);
  const size = bitsPerPixel / 8;
  const pixels = headerSize + colours * 12;
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    const out = y * (width * 3 + 1);
    for (let x = 0; x < width; x++) {
      const at = pixels + y * bytesPerLine + x * size;
      const value = byteOrder === 0 ? xwd.readUIntLE(at, size) : xwd.readUIntBE(at, size);
      rows[out + 1 + x * 3] = (value >> 16) & 0xff;
      rows[out + 2 + x * 3] = (value >> 8) & 0xff;
      rows[out + 3 + x * 3] = value & 0xff;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// With QUIREL_SCREENSHOTS naming a folder, saves the display there as
// {name}.png; without it, does nothing.
export async function captureDisplay(name) {
  const folder = process.env.QUIREL_SCREENSHOTS;
  if (!folder) return;
  const { stdout } = await run("xwd", ["-root", "-silent"], { encoding: "buffer", maxBuffer: 64 * 1024 * 1024 });
  await mkdir(folder, { recursive: true });
  await writeFile(path.join(folder, `${name}.png`), xwdToPng(stdout));
}
