// A fake host that answers the enterprise commands from a session the test
// controls, and records every call.
import { installFakeHost } from "../framework/testHost";
import type { EnterpriseSession } from "../platform/nativeApi";

export const SESSION: EnterpriseSession = {
  org_code: "ACME",
  org_name: "Acme 公司",
  account: "jane",
  employee_name: "Jane Doe",
  token: "t-1",
  api_base: "https://gw.example",
  models: [
    { id: "org-large", display_name: "Org Large" },
    { id: "org-small", display_name: "Org Small" },
  ],
  login_at: "2026-03-01T08:15:02.481516+00:00",
};

type Answer = { ok: true; value: unknown } | { ok: false; error: unknown };

export function enterpriseHost(start: EnterpriseSession | null, answers: Record<string, () => Answer> = {}) {
  return installFakeHost(async ({ cmd }) => {
    if (answers[cmd]) return answers[cmd]();
    if (cmd === "enterprise_load") return { ok: true, value: start };
    if (cmd === "enterprise_logout") return { ok: true, value: null };
    if (cmd === "enterprise_login") return { ok: true, value: SESSION };
    if (cmd === "enterprise_change_password") return { ok: true, value: null };
    if (cmd === "load_settings") return { ok: true, value: {} };
    if (cmd === "get_snapshot_stats") return { ok: true, value: { count: 0, size_bytes: 0 } };
    return { ok: false, error: `Command ${cmd} not found` };
  });
}
