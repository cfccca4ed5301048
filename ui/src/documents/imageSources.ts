// Where a Markdown document's image or linked file is read from: a local path, relative to
// the document's folder or absolute, becomes an asset-protocol address (the
// host's path guard still decides what it serves); an address with a scheme
// or a host stays as written, for the page's security policy to judge.
import { convertFileSrc } from "../framework/core";
import { documentFolder } from "./editor/pastedImage";

const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:/i;

function decoded(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

// "." and ".." resolved; never above the root.
function normalised(path: string): string {
  const segments: string[] = [];
  for (const segment of path.split("/")) {
    if (segment === "" || segment === ".") continue;
    if (segment === "..") segments.pop();
    else segments.push(segment);
  }
  return "/" + segments.join("/");
}

// The local file an address in a document names, relative to the document's
// folder or absolute; null for an address with a scheme, a host or only a fragment.
export function localPathOf(address: string, documentPath: string): string | null {
  if (!address || !documentPath || HAS_SCHEME.test(address) || address.startsWith("//") || address.startsWith("#")) {
    return null;
  }
  const path = decoded(address.replace(/[?#].*$/, ""));
  if (!path) return null;
  return normalised(path.startsWith("/") ? path : documentFolder(documentPath) + "/" + path);
}

export function localImageAddress(src: string, documentPath: string): string {
  const path = localPathOf(src, documentPath);
  return path === null ? src : convertFileSrc(path);
}
