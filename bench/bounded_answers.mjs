// Model answers that ask the tools too much, in the real window: one with
// 15 MiB of tool-call arguments, one with 10,000 calls, one with 2 MiB of
// arguments, handled one after the other while a WebDriver round trip goes
// out every 200 ms. Figures per build: the longest round trip, the app's
// memory growth (PSS of host and web processes) and the largest request to
// the model service, beside the idle window's own round trips.
// Usage: QUIREL_BIN=build/quirel [QUIREL_BASELINE_BIN=/work/main/build/quirel] \
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1280x900x24" node bench/bounded_answers.mjs
import { mkdtemp, realpath, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { openAssistantPanel, startApp } from "../tests/e2e/harness.mjs";
import { hostileHome, hostileModel, sendHostileAnswers, watchWindow } from "../tests/e2e/boundedAnswers.mjs";

const TURNS_TIMEOUT_MS = Number(process.env.QUIREL_BENCH_TIMEOUT_MS ?? 600_000);

async function measure(binary) {
  const root = await realpath(await mkdtemp(path.join(tmpdir(), "quirel-bench-bounded-")));
  const service = await hostileModel();
  const { home, ws } = await hostileHome(root, service);
  const app = await startApp({ home, args: [ws], binary });
  try {
    await app.driver.manage().setTimeouts({ script: TURNS_TIMEOUT_MS });
    await openAssistantPanel(app.driver);
    const idle = watchWindow(app, home);
    await new Promise((resolve) => setTimeout(resolve, 3000));
    const yardstick = await idle.stop();
    const started = performance.now();
    const busy = watchWindow(app, home);
    await sendHostileAnswers(app, TURNS_TIMEOUT_MS);
    const during = await busy.stop();
    return {
      idleLongestMs: Math.round(yardstick.longestMs),
      longestMs: Math.round(during.longestMs),
      handledInS: Math.round((performance.now() - started) / 100) / 10,
      memoryGrowthMiB: Math.round(during.peakMiB - yardstick.peakMiB),
      largestRequestBytes: Math.max(...service.streamed().map((request) => request.size)),
    };
  } finally {
    await app.stop();
    service.close();
    await rm(root, { recursive: true, force: true });
  }
}

const builds = [["this build", process.env.QUIREL_BIN ?? "build/quirel"]];
if (process.env.QUIREL_BASELINE_BIN) builds.push(["baseline", process.env.QUIREL_BASELINE_BIN]);
const rows = {};
for (const [name, binary] of builds) {
  try {
    rows[name] = await measure(path.resolve(binary));
  } catch (error) {
    rows[name] = { failed: String(error.message).split("\n")[0] };
  }
  console.log(name, JSON.stringify(rows[name]));
}
console.table(rows);
