import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, describe, expect, it } from "vitest";
import { importProblems } from "./check-imports.mjs";

// A tiny tree: each file holds one import, wrong or allowed.
const FIXTURE = {
  "framework/core.ts": ['import { toast } from "../platform/toasts";', "the host bridge imports nothing of the interface"],
  "platform/toasts.ts": ['import { store } from "../documents/store";', "the base imports no feature"],
  "i18n/index.ts": ['export { api } from "../platform/api";', null],
  "documents/store.ts": ['import { App } from "../shell/App";', "only the frame imports the frame"],
  "documents/lazy.ts": ['const panel = () => import("../git/GitPanel");', "git/GitPanel is not one of git's public modules"],
  "documents/views/textRows.ts": ['import { t } from "../../i18n";', null],
  "terminal/Viewer.tsx": ['import { textRows } from "../documents/views/textRows";', null],
  "terminal/Other.tsx": ['import { helper } from "../documents/views/helper";', "documents/views/helper is not one of documents's public modules"],
  "account/Tab.tsx": ['import "../platform/styles.css";\nimport { row } from "./row";', null],
  "shell/App.tsx": ['import { GitPanel } from "../git/GitPanel";', null],
  "git/GitPanel.test.tsx": ['import { App } from "../shell/App";', null],
};

describe("import rules", () => {
  const root = mkdtempSync(path.join(tmpdir(), "quirel-imports-"));
  afterAll(() => rmSync(root, { recursive: true, force: true }));

  it("names each wrong import of a tree, in every direction, and no allowed one", () => {
    for (const [file, [source]] of Object.entries(FIXTURE)) {
      mkdirSync(path.dirname(path.join(root, file)), { recursive: true });
      writeFileSync(path.join(root, file), source);
    }
    const expected = Object.entries(FIXTURE)
      .filter(([, [, why]]) => why)
      .map(([file, [source, why]]) => `${file}: ${source.match(/"([^"]+)"/)[1]} (${why})`);
    expect(importProblems(root).sort()).toEqual(expected.sort());
  });

  it("hold in the interface's own tree", () => {
    expect(importProblems(path.join(path.dirname(fileURLToPath(import.meta.url)), "../src"))).toEqual([]);
  });
});
