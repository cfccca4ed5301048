// The command channel to the native host. The host answers every message with
// an envelope, {ok: true, value} or {ok: false, error}, so that a failed command
// rejects here with its plain error text rather than an Error object.

type Envelope = { ok: true; value: unknown } | { ok: false; error: string };

interface IpcHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { ipc?: IpcHandler } };
  }
}

export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer;

export const HOST_MISSING = "Quirel host not available: this page is not running inside the app";

function isEnvelope(reply: unknown): reply is Envelope {
  if (typeof reply !== "object" || reply === null) return false;
  const { ok, error } = reply as { ok?: unknown; error?: unknown };
  return ok === true || (ok === false && typeof error === "string");
}

function errorText(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

export async function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  const ipc = window.webkit?.messageHandlers?.ipc;
  if (!ipc) throw HOST_MISSING;
  const message =
    args instanceof Uint8Array || args instanceof ArrayBuffer
      ? { cmd, bytes: Array.from(args instanceof Uint8Array ? args : new Uint8Array(args)) }
      : { cmd, args };
  let reply: unknown;
  try {
    reply = await ipc.postMessage(message);
  } catch (reason) {
    throw errorText(reason);
  }
  if (!isEnvelope(reply)) throw `malformed reply to command ${cmd}`;
  if (!reply.ok) throw reply.error;
  return reply.value as T;
}

// The asset-protocol address of a local file, for image sources.
export function convertFileSrc(path: string): string {
  return "asset://localhost/" + encodeURIComponent(path);
}
