// Where a Markdown document's image is read from: a local path, relative to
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

export function localImageAddress(src: string, documentPath: string): string {
  if (!src || !documentPath || HAS_SCHEME.test(src) || src.startsWith("//") || src.startsWith("#")) return src;
  const path = decoded(src.replace(/[?#].*$/, ""));
  if (!path) return src;
  const absolute = path.startsWith("/") ? path : documentFolder(documentPath) + "/" + path;
  return convertFileSrc(normalised(absolute));
}
