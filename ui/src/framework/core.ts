// The command channel to the native host. The host answers every message with
// an envelope, {ok: true, value} or {ok: false, error}, so that a failed command
// rejects here with its plain error text rather than an Error object.

type Envelope = { ok: true; value: unknown } | { ok: false; error: string };

// The host's bridge lives in a private script world of the top frame only. The
// page talks to it with window messages to itself: requests carry an id, and
// the reply with that id settles the call. Sub-frames cannot reach it.
interface BridgeRequest {
  id: number;
  cmd: string;
  args?: Record<string, unknown>;
  bytes?: number[];
}

declare global {
  interface Window {
    __quirel_bridge_test?: boolean;
  }
}

const pending = new Map<number, (reply: unknown) => void>();
let nextId = 1;

window.addEventListener("message", (event: MessageEvent) => {
  // Replies come from this window itself (jsdom leaves the source empty).
  if (event.source !== window && event.source !== null) return;
  const reply = (event.data as { quirelIpcReply?: { id: number; envelope: unknown } } | null)?.quirelIpcReply;
  if (!reply) return;
  const settle = pending.get(reply.id);
  if (!settle) return;
  pending.delete(reply.id);
  settle(reply.envelope);
});

function insideApp(): boolean {
  return window.location.protocol === "quirel:" || window.__quirel_bridge_test === true;
}

export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer;

export const HOST_MISSING = "Quirel host not available: this page is not running inside the app";

function isEnvelope(reply: unknown): reply is Envelope {
  if (typeof reply !== "object" || reply === null) return false;
  const { ok, error } = reply as { ok?: unknown; error?: unknown };
  return ok === true || (ok === false && typeof error === "string");
}

export async function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  if (!insideApp()) throw HOST_MISSING;
  const id = nextId++;
  const request: BridgeRequest =
    args instanceof Uint8Array || args instanceof ArrayBuffer
      ? { id, cmd, bytes: Array.from(args instanceof Uint8Array ? args : new Uint8Array(args)) }
      : { id, cmd, args };
  const reply = await new Promise<unknown>((resolve) => {
    pending.set(id, resolve);
    window.postMessage({ quirelIpcRequest: request }, "*");
  });
  if (!isEnvelope(reply)) throw `malformed reply to command ${cmd}`;
  if (!reply.ok) throw reply.error;
  return reply.value as T;
}

// The asset-protocol address of a local file, for image sources.
export function convertFileSrc(path: string): string {
  return "asset://localhost/" + encodeURIComponent(path);
}
