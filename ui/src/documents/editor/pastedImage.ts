// Images pasted into a document are written beside it and linked by name.
import { writeBytesFile } from "../export/writeBytesFile";

// The clipboard's type only picks one of these; it never becomes part of the
// file name itself.
const EXTENSIONS: Readonly<Record<string, string>> = {
  "image/png": "png",
  "image/jpeg": "jpg",
  "image/jpg": "jpg",
  "image/gif": "gif",
  "image/webp": "webp",
  "image/bmp": "bmp",
  "image/svg+xml": "svg",
};

export function pastedImageName(mimeType: string, nowMs: number): string {
  const extension = EXTENSIONS[mimeType.toLowerCase()] ?? "png";
  return `paste-${nowMs}.${extension}`;
}

// The document's folder: the path in forward slashes, its last segment removed.
export function documentFolder(documentPath: string): string {
  const segments = documentPath.replaceAll("\\", "/").split("/");
  segments.pop();
  return segments.join("/");
}

export function pastedImagePath(documentPath: string, name: string): string {
  return documentFolder(documentPath) + "/" + name;
}

// Writes a pasted image beside the document and answers the name to link.
export async function savePastedImage(image: Blob, documentPath: string, nowMs: number): Promise<string> {
  const name = pastedImageName(image.type, nowMs);
  await writeBytesFile(pastedImagePath(documentPath, name), new Uint8Array(await image.arrayBuffer()));
  return name;
}
