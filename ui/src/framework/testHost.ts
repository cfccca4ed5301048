// For tests: a stand-in for the host's bridge in jsdom. It records every
// message the page sends and answers each with `answer(message)`, the way the
// host's bridge answers: a rejected answer becomes {ok: false, error}.
export interface SentMessage {
  cmd: string;
  args?: Record<string, unknown>;
  bytes?: number[];
}

let bridge: ((event: MessageEvent) => void) | null = null;

export function installFakeHost(answer: (message: SentMessage) => Promise<unknown>): SentMessage[] {
  removeFakeHost();
  const sent: SentMessage[] = [];
  window.__quirel_bridge_test = true;
  bridge = (event: MessageEvent) => {
    const request = (event.data as { quirelIpcRequest?: SentMessage & { id: number } } | null)?.quirelIpcRequest;
    if (!request) return;
    const { id, ...message } = request;
    sent.push(message);
    const reply = (envelope: unknown) => window.postMessage({ quirelIpcReply: { id, envelope } }, "*");
    answer(message).then(reply, (error: unknown) =>
      reply({ ok: false, error: String((error as Error)?.message ?? error) }),
    );
  };
  window.addEventListener("message", bridge);
  return sent;
}

export function removeFakeHost(): void {
  if (bridge) window.removeEventListener("message", bridge);
  bridge = null;
  delete window.__quirel_bridge_test;
}
