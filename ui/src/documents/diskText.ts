// A text document as it lies on disk and as the editor holds it. The editor
// works on "\n" lines (a text field turns every CRLF into LF); the file's
// own line ends and byte-order mark are put back on every save, so a file
// changes only where the user changed it, and never ends up with two kinds
// of line end.
import type { TextEncodingName } from "../platform/nativeApi";
import { FILE_LIMIT_BYTES as MAX_READ_BYTES } from "./documentSource";

export interface DiskFormat {
  bom: boolean;
  crlf: boolean;
}

export const PLAIN_FORMAT: DiskFormat = { bom: false, crlf: false };

export interface ReadText {
  text: string;
  format: DiskFormat;
  // Decoded exactly from an encoding that is written back as read.
  writable: boolean;
  encoding: TextEncodingName;
}

function count(text: string, needle: string): number {
  let found = 0;
  for (let at = text.indexOf(needle); at !== -1; at = text.indexOf(needle, at + needle.length)) found++;
  return found;
}

// The line ends most lines of the file have decide its style.
export function editorText(read: { text: string; encoding: TextEncodingName }): ReadText {
  const { text, encoding } = read;
  const crlfs = text.includes("\r\n") ? count(text, "\r\n") : 0;
  const crlf = crlfs > 0 && crlfs >= count(text, "\n") - crlfs;
  return {
    text: crlfs > 0 ? text.replaceAll("\r\n", "\n") : text,
    format: { bom: encoding === "utf-8-bom", crlf },
    writable: encoding === "utf-8" || encoding === "utf-8-bom",
    encoding,
  };
}

// The text as the file holds it, the byte-order mark apart (the reader
// drops it, the writer puts it back).
export function fileText(text: string, format: DiskFormat): string {
  return format.crlf ? text.replace(/\r?\n/g, "\r\n") : text;
}

// What save_file is given: UTF-8 of this is the file's bytes.
export function savedContent(text: string, format: DiskFormat): string {
  return (format.bom ? "\uFEFF" : "") + fileText(text, format);
}

// Every UTF-16 unit is at most three bytes of UTF-8 and a CRLF two bytes for
// its one unit, so most texts are known to fit without counting.
export function surelyReadable(text: string, format: DiskFormat): boolean {
  return text.length * 3 + (format.bom ? 3 : 0) <= MAX_READ_BYTES;
}

export function fileBytes(text: string, format: DiskFormat): number {
  let bytes = format.bom ? 3 : 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit < 0x80) bytes += unit === 10 && format.crlf ? 2 : 1;
    else if (unit < 0x800) bytes += 2;
    else if (unit >= 0xd800 && unit <= 0xdbff) {
      bytes += 4;
      i++;
    } else bytes += 3;
  }
  return bytes;
}

export function readable(text: string, format: DiskFormat): boolean {
  return surelyReadable(text, format) || (text.length <= MAX_READ_BYTES && fileBytes(text, format) <= MAX_READ_BYTES);
}

// Why a save failed, from the host's text: the file (or its folder) is gone,
// or the system's own reason ("No space left on device", "Read-only file
// system", "Permission denied").
export type SaveFailure = { gone: true } | { gone: false; reason: string };

const GONE = ["Not a valid file", "Cannot access parent directory", "Cannot access path"];

export function saveFailureOf(error: unknown): SaveFailure {
  const text = typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
  if (GONE.includes(text)) return { gone: true };
  return { gone: false, reason: text.replace(/^Save failed: /, "") };
}
