// Addresses for HTML previews: the host keeps the text and serves it from a
// scheme of its own, under a policy that lets the page's own scripts run and
// fetches nothing. Close an address once its preview is gone.
import { invoke } from "./core";

export function openPreview(html: string): Promise<string> {
  return invoke("framework:preview_open", { html });
}

export function closePreview(address: string): Promise<void> {
  return invoke("framework:preview_close", { address });
}
