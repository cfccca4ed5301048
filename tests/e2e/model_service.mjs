// A chat-completions service on 127.0.0.1 that plays a model for the
// window's tests. Each streamed request goes to `reply(json)`, which answers
// (or with a promise of it) with the text that closes the turn, or with `{ call: [name, args], id }`:
// one tool call (`id` defaults to the request's number), or with
// `{ stream }`: an async iterable of the body's pieces, written as the
// connection takes them (a DONE line follows). Requests without
// "stream" (the summaries and folder notes the chat panel asks for) get the
// text `plain`. Every request is kept as { at, size, text, json }.
import { mkdir, writeFile } from "node:fs/promises";
import { createServer } from "node:http";
import path from "node:path";
import { dataDir } from "./harness.mjs";

const sse = (chunk) => `data: ${JSON.stringify(chunk)}\n\n`;
const DONE = "data: [DONE]\n\n";

export async function startModelService(reply, { plain = "summary" } = {}) {
  const requests = [];
  const server = createServer((request, response) => {
    let text = "";
    request.on("data", (piece) => (text += piece));
    request.on("end", async () => {
      const json = JSON.parse(text);
      requests.push({ at: performance.now(), size: Buffer.byteLength(text), text, json });
      if (!json.stream) {
        response.writeHead(200, { "Content-Type": "application/json" });
        response.end(JSON.stringify({ choices: [{ message: { role: "assistant", content: plain } }] }));
        return;
      }
      response.writeHead(200, { "Content-Type": "text/event-stream" });
      const answer = await reply(json);
      if (typeof answer === "string") {
        response.end(sse({ choices: [{ delta: { content: answer } }] }) + DONE);
        return;
      }
      if (answer.stream) {
        for await (const piece of answer.stream) {
          if (response.destroyed) return;
          if (!response.write(piece)) await new Promise((resolve) => response.once("drain", resolve));
        }
        response.end(DONE);
        return;
      }
      const [name, args] = answer.call;
      const id = answer.id ?? `call_${requests.length}`;
      const call = { index: 0, id, type: "function", function: { name, arguments: JSON.stringify(args) } };
      response.end(
        sse({ choices: [{ delta: { tool_calls: [call] } }] }) + sse({ choices: [{ delta: {}, finish_reason: "tool_calls" }] }) + DONE,
      );
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/v1`,
    requests,
    // The streamed requests alone: the turns' rounds.
    streamed: () => requests.filter((r) => r.json.stream),
    close: () => server.close(),
  };
}

// A model for tests that name their calls: a user message "call N" makes it
// call calls()[N] with the id call_N; a tool result, or any other message,
// gets a closing answer.
export const numberedCall = (calls) => (json) => {
  const last = json.messages.at(-1);
  const asked = /^call (\d+)$/.exec(json.messages.filter((m) => m.role === "user").at(-1)?.content ?? "");
  if (last.role === "tool" || !asked) return `done ${last.tool_call_id ?? ""}`;
  return { call: calls()[Number(asked[1])], id: `call_${asked[1]}` };
};

// A fresh home under `root` whose AI settings (ai-config.json, 0600, the
// key among them) are `settings`.
export async function homeWithAiSettings(root, settings) {
  const home = path.join(root, "home");
  const data = dataDir(home);
  await mkdir(data, { recursive: true });
  await writeFile(path.join(data, "ai-config.json"), JSON.stringify(settings), { mode: 0o600 });
  return home;
}
