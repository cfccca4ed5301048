// A small MCP server over standard streams for tests, in one of a few
// behaviours chosen by its first argument:
//   steady        tools "echo", "fail" (a JSON-RPC error with the message) and
//                 "ping_first" (asks the client a question of its own first)
//   slow [MS]     tool "wait" answers after MS milliseconds, or without MS
//                 only once the next call has come in; "echo" at once
//   noisy         the first call of "echo" prints a line that is not JSON first
//   exit          ends at once, before any handshake
//   lingering     as steady, but keeps running after its input has ended
// With FIXTURE_PID_FILE set, every start appends its process id to that file;
// with FIXTURE_ENV_LOG set, one JSON line of its variables named "*_TOKEN".
import { appendFileSync } from "node:fs";
import { Server } from "@modelcontextprotocol/sdk/server/index.js";
import { StdioServerTransport } from "@modelcontextprotocol/sdk/server/stdio.js";
import { CallToolRequestSchema, ListToolsRequestSchema } from "@modelcontextprotocol/sdk/types.js";

const [mode = "steady", delay] = process.argv.slice(2);
if (process.env.FIXTURE_PID_FILE) appendFileSync(process.env.FIXTURE_PID_FILE, `${process.pid}\n`);
if (process.env.FIXTURE_ENV_LOG) {
  const tokens = Object.fromEntries(Object.entries(process.env).filter(([name]) => name.endsWith("_TOKEN")));
  appendFileSync(process.env.FIXTURE_ENV_LOG, `${JSON.stringify(tokens)}\n`);
}
if (mode === "exit") process.exit(3);
if (mode === "lingering") setInterval(() => {}, 60_000);

const text = (value) => ({ content: [{ type: "text", text: value }] });
const schema = { type: "object", properties: { message: { type: "string" } } };
const tools = [
  { name: "echo", description: "Echoes the message", inputSchema: schema },
  { name: "ping_first", description: "Pings the client, then answers", inputSchema: { type: "object" } },
  { name: "wait", description: "Answers late", inputSchema: { type: "object" } },
  { name: "fail", description: "Fails with the message", inputSchema: schema },
];

const server = new Server({ name: "fixture", version: "1.0.0" }, { capabilities: { tools: {} } });
let noisyOnce = mode === "noisy";
let releaseWaiting = () => {};
server.setRequestHandler(ListToolsRequestSchema, async () => ({ tools }));
server.setRequestHandler(CallToolRequestSchema, async (request) => {
  const { name, arguments: args = {} } = request.params;
  if (name !== "wait") releaseWaiting();
  if (name === "echo") {
    if (noisyOnce) {
      noisyOnce = false;
      process.stdout.write("fixture says hello\n");
    }
    return text(`echo: ${args.message ?? ""}`);
  }
  if (name === "ping_first") {
    const answer = await server.ping().then(
      () => "answered",
      (error) => `refused ${error.code}`,
    );
    return text(`ping ${answer}`);
  }
  if (name === "fail") throw new Error(args.message);
  if (name === "wait") {
    await new Promise((resolve) => {
      if (delay === undefined) releaseWaiting = resolve;
      else setTimeout(resolve, Number(delay));
    });
    return text("late answer");
  }
  return { content: [{ type: "text", text: `no tool ${name}` }], isError: true };
});
await server.connect(new StdioServerTransport());
