// How much a Word or workbook file unpacks to, known before a parser inflates
// it. The central directory's sizes cost nothing to read but are the file's
// own claim, so every entry is also inflated once, discarding the output and
// stopping as soon as the count passes the limit.

// What the viewers agree to unpack of one document.
export const UNPACKED_LIMIT_BYTES = 100 * 1024 * 1024;

export interface ZipEntry {
  method: number;
  compressedSize: number;
  uncompressedSize: number;
  localHeader: number;
}

const END_OF_DIRECTORY = 0x06054b50;
const ZIP64_LOCATOR = 0x07064b50;
const ZIP64_END = 0x06064b50;
const DIRECTORY_ENTRY = 0x02014b50;
const LOCAL_HEADER = 0x04034b50;
const ZIP64_EXTRA = 0x0001;
const STORED = 0;
const DEFLATED = 8;
const MAX_COMMENT = 0xffff;

const damaged = () => new Error("The zip archive is damaged");

function reader(bytes: Uint8Array) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const inside = (at: number, length: number) => {
    if (at < 0 || at + length > bytes.byteLength) throw damaged();
  };
  const u16 = (at: number) => (inside(at, 2), view.getUint16(at, true));
  const u32 = (at: number) => (inside(at, 4), view.getUint32(at, true));
  const u64 = (at: number) => u32(at) + u32(at + 4) * 2 ** 32;
  return { u16, u32, u64 };
}

function endOfDirectory(bytes: Uint8Array, u32: (at: number) => number): number | null {
  const lowest = Math.max(0, bytes.byteLength - 22 - MAX_COMMENT);
  for (let at = bytes.byteLength - 22; at >= lowest; at--) {
    if (u32(at) === END_OF_DIRECTORY) return at;
  }
  return null;
}

// The archive's entries as its central directory lists them, or null when the
// bytes hold no zip archive (an old binary workbook, for one).
export function zipEntries(bytes: Uint8Array): ZipEntry[] | null {
  if (bytes.byteLength < 22) return null;
  const { u16, u32, u64 } = reader(bytes);
  const end = endOfDirectory(bytes, u32);
  if (end === null) return null;
  let count = u16(end + 10);
  let offset = u32(end + 16);
  if (count === 0xffff || offset === 0xffffffff) {
    const locator = end - 20;
    if (u32(locator) !== ZIP64_LOCATOR) throw damaged();
    const zip64End = u64(locator + 8);
    if (u32(zip64End) !== ZIP64_END) throw damaged();
    count = u64(zip64End + 32);
    offset = u64(zip64End + 48);
  }
  const entries: ZipEntry[] = [];
  for (let at = offset, index = 0; index < count; index++) {
    if (u32(at) !== DIRECTORY_ENTRY) throw damaged();
    const entry = {
      method: u16(at + 10),
      compressedSize: u32(at + 20),
      uncompressedSize: u32(at + 24),
      localHeader: u32(at + 42),
    };
    const nameLength = u16(at + 28);
    const extraLength = u16(at + 30);
    readZip64Sizes(entry, at + 46 + nameLength, extraLength, u16, u64);
    entries.push(entry);
    at += 46 + nameLength + extraLength + u16(at + 32);
  }
  return entries;
}

// Sizes of 0xFFFFFFFF stand for the 64-bit ones in the zip64 extra field, which
// holds only those, in this order.
function readZip64Sizes(
  entry: ZipEntry,
  extra: number,
  length: number,
  u16: (at: number) => number,
  u64: (at: number) => number,
): void {
  for (let at = extra; at + 4 <= extra + length; at += 4 + u16(at + 2)) {
    if (u16(at) !== ZIP64_EXTRA) continue;
    let field = at + 4;
    for (const key of ["uncompressedSize", "compressedSize", "localHeader"] as const) {
      if (entry[key] !== 0xffffffff) continue;
      entry[key] = u64(field);
      field += 8;
    }
    return;
  }
}

export function declaredSize(entries: readonly ZipEntry[]): number {
  return entries.reduce((sum, entry) => sum + entry.uncompressedSize, 0);
}

function compressedData(bytes: Uint8Array, entry: ZipEntry): Uint8Array {
  const { u16, u32 } = reader(bytes);
  if (u32(entry.localHeader) !== LOCAL_HEADER) throw damaged();
  const start = entry.localHeader + 30 + u16(entry.localHeader + 26) + u16(entry.localHeader + 28);
  if (start + entry.compressedSize > bytes.byteLength) throw damaged();
  return bytes.subarray(start, start + entry.compressedSize);
}

// Compressed bytes handed to the inflater at a time: a piece inflates to at
// most about a thousand times its size, and the inflater makes all of it at
// once, so small pieces keep what waits in memory small.
const INFLATE_PIECE = 1024;

// Inflates `data` and counts its output, giving up once `room` is passed.
async function inflatedLength(data: Uint8Array, room: number): Promise<number> {
  const inflater = new DecompressionStream("deflate-raw");
  const input = inflater.writable.getWriter();
  const output = inflater.readable.getReader();
  const feeding = (async () => {
    for (let at = 0; at < data.byteLength; at += INFLATE_PIECE) {
      await input.write(data.subarray(at, at + INFLATE_PIECE) as Uint8Array<ArrayBuffer>);
    }
    await input.close();
  })();
  feeding.catch(() => {});
  let length = 0;
  for (;;) {
    const { done, value } = await output.read().catch(() => Promise.reject(damaged()));
    if (done) return length;
    length += value.byteLength;
    if (length > room) {
      await output.cancel();
      return length;
    }
  }
}

// What the archive really unpacks to, counted up to just past `limit`.
export async function unpackedSize(bytes: Uint8Array, entries: readonly ZipEntry[], limit: number): Promise<number> {
  let total = 0;
  for (const entry of entries) {
    if (entry.method === DEFLATED) total += await inflatedLength(compressedData(bytes, entry), limit - total);
    else total += entry.method === STORED ? compressedData(bytes, entry).byteLength : entry.uncompressedSize;
    if (total > limit) break;
  }
  return total;
}

// True when the document's archive unpacks to more than `limit`, by its own
// word or by counting. Bytes that hold no zip archive are left to the parser.
export async function unpacksPast(bytes: Uint8Array, limit = UNPACKED_LIMIT_BYTES): Promise<boolean> {
  const entries = zipEntries(bytes);
  if (entries === null) return false;
  if (declaredSize(entries) > limit) return true;
  return (await unpackedSize(bytes, entries, limit)) > limit;
}
