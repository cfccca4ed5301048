// @vitest-environment node
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { bytesOf } from "./documentSource";

const LIMIT = 10 * 1024 * 1024;

describe("bytesOf an address", () => {
  let server: Server;
  let base = "";
  beforeAll(async () => {
    server = createServer((request, response) => {
      // Sent in pieces and without a length, as a file read in chunks is.
      const size = Number(request.url?.slice(1));
      const piece = Buffer.alloc(64 * 1024, 7);
      for (let sent = 0; sent < size; sent += piece.length) response.write(piece.subarray(0, Math.min(piece.length, size - sent)));
      response.end();
    });
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
    base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  });
  afterAll(() => server.close());

  it("reads a file of the host's document limit and refuses one byte more with the host's text", async () => {
    expect((await bytesOf(`${base}/${LIMIT}`, 100 * LIMIT))?.byteLength).toBe(LIMIT);
    await expect(bytesOf(`${base}/${LIMIT + 1}`, 100 * LIMIT)).rejects.toThrow("File too large (over 10MB)");
  });
});
