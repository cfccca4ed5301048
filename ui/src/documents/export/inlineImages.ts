// Local images of an export carried inside it: each image shown from the
// asset protocol becomes a data URL, so that a stand-alone page keeps it and
// the PDF's rasteriser, which cannot load that protocol, draws it. Remote
// images stay as they are; one that cannot be read keeps its address.
const LOCAL_IMAGE = 'img[src^="asset:"]';

function dataUrlOf(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as string);
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

// The file at `address` as a data URL; null when it cannot be read.
export async function fetchedDataUrl(address: string): Promise<string | null> {
  try {
    const response = await fetch(address);
    return response.ok ? await dataUrlOf(await response.blob()) : null;
  } catch {
    return null;
  }
}

export async function inlineLocalImages(root: ParentNode): Promise<void> {
  const images = Array.from(root.querySelectorAll<HTMLImageElement>(LOCAL_IMAGE));
  const addresses = [...new Set(images.map((image) => image.getAttribute("src")!))];
  const inlined = new Map(await Promise.all(addresses.map(async (address) => [address, await fetchedDataUrl(address)] as const)));
  for (const image of images) {
    const data = inlined.get(image.getAttribute("src")!);
    if (data) image.src = data;
  }
}

// The rendered HTML with its local images inlined.
export async function withLocalImagesInlined(html: string): Promise<string> {
  const holder = document.createElement("template");
  holder.innerHTML = html;
  await inlineLocalImages(holder.content);
  return holder.innerHTML;
}
