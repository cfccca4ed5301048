// Local images of an export carried inside it: each image the document names
// by a local path becomes a data URL, so that a stand-alone page keeps it and
// the PDF's rasteriser, which cannot load the asset protocol, draws it. Only
// what the asset protocol serves (pictures in the window's folder, never a
// protected file) is read, and only bytes that decode as a picture go in;
// any other image keeps the document's own reference. Remote images stay as
// they are.
import { convertFileSrc } from "../../framework/core";
import { localPathOf } from "../imageSources";

function dataUrlOf(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as string);
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

async function fetchedBlob(address: string): Promise<Blob | null> {
  try {
    const response = await fetch(address);
    return response.ok ? await response.blob() : null;
  } catch {
    return null;
  }
}

// The file at `address` as a data URL; null when it cannot be read.
export async function fetchedDataUrl(address: string): Promise<string | null> {
  const blob = await fetchedBlob(address);
  return blob && dataUrlOf(blob);
}

async function decodesAsPicture(blob: Blob): Promise<boolean> {
  const url = URL.createObjectURL(blob);
  try {
    const probe = new Image();
    probe.src = url;
    await probe.decode();
    return probe.naturalWidth > 0;
  } catch {
    return false;
  } finally {
    URL.revokeObjectURL(url);
  }
}

// The local picture at `path` as a data URL; null when it is not served or not a picture.
async function pictureDataUrl(path: string): Promise<string | null> {
  const blob = await fetchedBlob(convertFileSrc(path));
  return blob && (await decodesAsPicture(blob)) ? dataUrlOf(blob) : null;
}

// `root` holds the document rendered without a folder, so that each image
// still has the address the document gave it, read against `documentPath`.
export async function inlineLocalImages(root: ParentNode, documentPath: string): Promise<void> {
  const local = Array.from(root.querySelectorAll<HTMLImageElement>("img[src]")).flatMap((image) => {
    const path = localPathOf(image.getAttribute("src")!, documentPath);
    return path === null ? [] : [{ image, path }];
  });
  const paths = [...new Set(local.map(({ path }) => path))];
  const inlined = new Map(await Promise.all(paths.map(async (path) => [path, await pictureDataUrl(path)] as const)));
  for (const { image, path } of local) {
    const data = inlined.get(path);
    if (data) image.src = data;
  }
}

// The rendered HTML with its local images inlined.
export async function withLocalImagesInlined(html: string, documentPath: string): Promise<string> {
  const holder = document.createElement("template");
  holder.innerHTML = html;
  await inlineLocalImages(holder.content, documentPath);
  return holder.innerHTML;
}
