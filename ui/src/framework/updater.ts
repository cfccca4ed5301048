// Self-update through the host: it fetches the release manifest, verifies the
// package's signature and replaces the executable.
import { invoke } from "./core";

interface UpdateManifest {
  version: string;
  date?: string;
  body?: string;
}

export class Update {
  readonly version: string;
  readonly date?: string;
  readonly body?: string;

  constructor(manifest: UpdateManifest) {
    this.version = manifest.version;
    this.date = manifest.date;
    this.body = manifest.body;
  }

  async downloadAndInstall(): Promise<void> {
    await invoke("framework:update_install");
  }
}

// A newer version offered by the release feed, or null when there is none.
export async function check(): Promise<Update | null> {
  const manifest = await invoke<UpdateManifest | null>("framework:update_check");
  return manifest ? new Update(manifest) : null;
}
