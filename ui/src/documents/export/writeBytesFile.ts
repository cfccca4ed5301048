import { invoke } from "../../platform/nativeApi";

// The bytes as base64 text, encoded by the browser off the script's thread:
// a list of numbers the size of a PDF took seconds to build and to cross.
function base64Of(bytes: Uint8Array): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = reader.result as string;
      resolve(url.slice(url.indexOf(",") + 1));
    };
    reader.onerror = () => reject(reader.error);
    // Never a shared buffer: the exporters make their bytes themselves.
    reader.readAsDataURL(new Blob([bytes as Uint8Array<ArrayBuffer>]));
  });
}

// Writes bytes to a path through the host, replacing an existing file. The
// host takes them as base64 text (or as a list of numbers).
export async function writeBytesFile(path: string, bytes: Uint8Array): Promise<void> {
  await invoke("write_file", { path, contents: await base64Of(bytes) });
}
