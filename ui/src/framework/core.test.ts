import { afterEach, describe, expect, it } from "vitest";
import { convertFileSrc, HOST_MISSING, invoke } from "./core";
import { installFakeHost as fakeHost, removeFakeHost } from "./testHost";

afterEach(removeFakeHost);

describe("invoke", () => {
  it("sends {cmd, args} and resolves with the envelope's value", async () => {
    const sent = fakeHost(async () => ({ ok: true, value: { theme: "dark" } }));
    await expect(invoke("load_settings")).resolves.toEqual({ theme: "dark" });
    await expect(invoke("read_file", { path: "/a.md" })).resolves.toEqual({ theme: "dark" });
    expect(sent).toEqual([
      { cmd: "load_settings", args: {} },
      { cmd: "read_file", args: { path: "/a.md" } },
    ]);
  });

  it("resolves with falsy values unchanged", async () => {
    for (const value of [null, false, 0, ""]) {
      fakeHost(async () => ({ ok: true, value }));
      await expect(invoke("x")).resolves.toBe(value);
    }
  });

  it.each([
    ["a failed command", async () => ({ ok: false, error: "Permission denied" }), "Permission denied"],
    ["a channel failure", async () => Promise.reject(new Error("handler gone")), "handler gone"],
    ["a reply that is no envelope", async () => "hello", "malformed reply to command read_file"],
    ["an envelope without error text", async () => ({ ok: false }), "malformed reply to command read_file"],
  ])("rejects with plain text on %s", async (_case, answer, text) => {
    fakeHost(answer);
    const rejection = await invoke("read_file", { path: "/a" }).catch((error: unknown) => error);
    expect(rejection).toBe(text);
  });

  it("sends byte buffers as a bytes array instead of args", async () => {
    const sent = fakeHost(async () => ({ ok: true, value: null }));
    await invoke("pty_write", new Uint8Array([0, 127, 255]));
    await invoke("pty_write", new Uint8Array([1, 2, 3, 4]).subarray(1, 3).slice().buffer);
    expect(sent).toEqual([
      { cmd: "pty_write", bytes: [0, 127, 255] },
      { cmd: "pty_write", bytes: [2, 3] },
    ]);
  });

  it("rejects with a clear text outside the app", async () => {
    await expect(invoke("load_settings")).rejects.toBe(HOST_MISSING);
  });
});

describe("convertFileSrc", () => {
  it.each([
    ["/tmp/a.png", "asset://localhost/%2Ftmp%2Fa.png"],
    ["/home/u/图 片#1?.png", "asset://localhost/%2Fhome%2Fu%2F%E5%9B%BE%20%E7%89%87%231%3F.png"],
  ])("%s", (path, address) => {
    expect(convertFileSrc(path)).toBe(address);
  });
});
