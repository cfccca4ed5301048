import { invoke } from "../../shell/nativeApi";

// Writes bytes to a path through the host, replacing an existing file. The
// host takes the bytes as a list of numbers.
export function writeBytesFile(path: string, bytes: Uint8Array): Promise<void> {
  return invoke("write_file", { path, contents: Array.from(bytes) });
}
