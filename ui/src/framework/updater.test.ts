import { afterEach, expect, it } from "vitest";
import { installFakeHost, removeFakeHost } from "./testHost";
import { check } from "./updater";

function fakeHost(replies: Record<string, unknown>) {
  return installFakeHost(async ({ cmd }) => replies[cmd]);
}

afterEach(removeFakeHost);

it("check resolves null when the feed offers nothing newer", async () => {
  fakeHost({ "framework:update_check": { ok: true, value: null } });
  await expect(check()).resolves.toBeNull();
});

it("check resolves an update that installs through the host and rejects with its text", async () => {
  const commands = fakeHost({
    "framework:update_check": { ok: true, value: { version: "2.9.0", body: "Fixes" } },
    "framework:update_install": { ok: false, error: "signature does not verify" },
  });
  const update = await check();
  expect(update).toMatchObject({ version: "2.9.0", body: "Fixes" });
  await expect(update!.downloadAndInstall()).rejects.toBe("signature does not verify");
  expect(commands.map((m) => m.cmd)).toEqual(["framework:update_check", "framework:update_install"]);
});
