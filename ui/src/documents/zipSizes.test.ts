// @vitest-environment node
import { deflateRawSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import { unpacksPast, zipEntries } from "./zipSizes";

interface Part {
  data: Buffer;
  stored?: boolean;
  // The uncompressed size the archive claims, the real one when left out.
  claims?: number;
}

const u16 = (value: number) => Buffer.from(Uint16Array.of(value).buffer);
const u32 = (value: number) => Buffer.from(Uint32Array.of(value).buffer);
const u64 = (value: number) => Buffer.concat([u32(value % 2 ** 32), u32(Math.floor(value / 2 ** 32))]);

// A zip archive of `parts`; a claim of 4 GiB or more is written the zip64 way.
// `sharedData` makes every directory entry point at the first part's data.
function zipOf(parts: Part[], { sharedData = false } = {}): Uint8Array {
  const locals: Buffer[] = [];
  const directory: Buffer[] = [];
  let offset = 0;
  parts.forEach((part, index) => {
    const name = Buffer.from(`part${index}.xml`);
    const body = part.stored ? part.data : deflateRawSync(part.data);
    const method = part.stored ? 0 : 8;
    const claim = part.claims ?? part.data.length;
    const zip64 = claim >= 0xffffffff;
    const header = Buffer.concat([u32(0x04034b50), u16(20), u16(0), u16(method), u32(0), u32(0), u32(body.length), u32(zip64 ? 0xffffffff : claim), u16(name.length), u16(0), name]);
    const extra = zip64 ? Buffer.concat([u16(1), u16(8), u64(claim)]) : Buffer.alloc(0);
    const at = sharedData ? 0 : offset;
    directory.push(
      Buffer.concat([u32(0x02014b50), u16(20), u16(20), u16(0), u16(method), u32(0), u32(0), u32(body.length), u32(zip64 ? 0xffffffff : claim), u16(name.length), u16(extra.length), u16(0), u16(0), u16(0), u32(0), u32(at), name, extra]),
    );
    if (!sharedData || index === 0) {
      locals.push(header, body);
      offset += header.length + body.length;
    }
  });
  const central = Buffer.concat(directory);
  const end = Buffer.concat([u32(0x06054b50), u16(0), u16(0), u16(parts.length), u16(parts.length), u32(central.length), u32(offset), u16(0)]);
  return new Uint8Array(Buffer.concat([...locals, central, end]));
}

const MIB = 1024 * 1024;
const zeros = (bytes: number) => Buffer.alloc(bytes);

describe("what a Word or workbook file unpacks to", () => {
  it.each([
    ["an ordinary document", zipOf([{ data: Buffer.from("<w:document/>") }, { data: zeros(100_000), stored: true }]), false],
    ["one that says it unpacks past the limit", zipOf([{ data: zeros(2 * MIB) }]), true],
    ["one whose directory understates what it inflates to", zipOf([{ data: zeros(2 * MIB), claims: 100 }]), true],
    ["one that says so in zip64 sizes", zipOf([{ data: Buffer.from("x"), claims: 5 * 1024 * MIB }]), true],
    ["entries that all point at one piece of data", zipOf(Array.from({ length: 3 }, () => ({ data: zeros(MIB / 2), claims: 10 })), { sharedData: true }), true],
    ["stored entries, counted by their length", zipOf([{ data: zeros(MIB), stored: true, claims: 1 }, { data: zeros(MIB / 2), stored: true, claims: 1 }]), true],
    ["bytes that are no zip archive", new Uint8Array(Buffer.from("\xd0\xcf\x11\xe0 an old binary workbook")), false],
  ])("%s", async (_, bytes, past) => {
    expect(await unpacksPast(bytes, MIB)).toBe(past);
  });

  it("lists the entries of the central directory with their local headers", () => {
    const entries = zipEntries(zipOf([{ data: Buffer.from("a") }, { data: Buffer.from("bc"), stored: true }]));
    expect(entries?.map(({ method, uncompressedSize }) => [method, uncompressedSize])).toEqual([[8, 1], [0, 2]]);
    expect(entries?.[0].localHeader).toBe(0);
  });

  it.each([
    ["a directory outside the file", (zip: Uint8Array) => new DataView(zip.buffer).setUint32(zip.length - 6, 0x7fffffff, true)],
    ["a cut deflate stream", (zip: Uint8Array) => zip.fill(0xff, 40, 50)],
  ])("refuses an archive with %s as damaged", async (_, damage) => {
    const zip = zipOf([{ data: Buffer.from("some text ".repeat(100)) }]);
    damage(zip);
    await expect(unpacksPast(zip, MIB)).rejects.toThrow("damaged");
  });
});
