// Named events from the native host. The host calls window.__quirel_event(name,
// payload); every handler registered for that name receives {event, payload}.
// An event nobody listens to is dropped.

export interface Event<T> {
  event: string;
  payload: T;
}

export type EventCallback<T> = (event: Event<T>) => void;
export type UnlistenFn = () => void;

declare global {
  interface Window {
    __quirel_event?: (name: string, payload: unknown) => void;
    __quirel_hand_over?: { release(bytes: Uint8Array): void };
  }
}

const handlers = new Map<string, Set<EventCallback<unknown>>>();

function dispatch(name: string, payload: unknown): void {
  const registered = handlers.get(name);
  if (!registered) return;
  // A copy, so that a handler which unlistens does not disturb this dispatch.
  for (const handler of [...registered]) {
    try {
      handler({ event: name, payload });
    } catch (error) {
      // One failing handler must not keep the event from the others.
      console.error(`handler of event ${name} failed`, error);
    }
  }
}

window.__quirel_event = dispatch;

export async function listen<T>(name: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  // Wrapped so that listening twice with one function gives two subscriptions.
  const entry: EventCallback<unknown> = (event) => handler(event as Event<T>);
  let registered = handlers.get(name);
  if (!registered) handlers.set(name, (registered = new Set()));
  registered.add(entry);
  return () => {
    const current = handlers.get(name);
    if (!current) return;
    current.delete(entry);
    if (current.size === 0) handlers.delete(name);
  };
}

// Gives an event's bytes back to the channel once nothing reads them any more,
// for the bytes of a later event: an array given back must not be used again.
export function releaseEventBytes(bytes: Uint8Array): void {
  window.__quirel_hand_over?.release(bytes);
}
