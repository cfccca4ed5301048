// For tests: a stand-in for the host's message handler in jsdom. It records
// every message the page sends and answers each with `answer(message)`.
export interface SentMessage {
  cmd: string;
  args?: Record<string, unknown>;
  bytes?: number[];
}

export function installFakeHost(answer: (message: SentMessage) => Promise<unknown>): SentMessage[] {
  const sent: SentMessage[] = [];
  window.webkit = {
    messageHandlers: {
      ipc: {
        postMessage: (message: unknown) => {
          sent.push(message as SentMessage);
          return answer(message as SentMessage);
        },
      },
    },
  };
  return sent;
}

export function removeFakeHost(): void {
  delete window.webkit;
}
