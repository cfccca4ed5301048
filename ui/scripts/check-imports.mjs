// The interface's layers, checked on every import of src/ (static, dynamic
// and mocked alike):
//   framework/                        the host bridge; imports nothing else
//   platform/, i18n/, styles/         the base: the bridge and each other
//   account/ … terminal/ (features)   the base, their own files, and another
//                                     feature only through its public modules
//   shell/, main.tsx (the frame)      anything: it assembles the window
// Tests may reach across, as they assemble what they test.
// Run as a script it prints each wrong import and fails.
import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const BRIDGE = "framework";
const BASE = new Set([BRIDGE, "platform", "i18n", "styles"]);
const FRAME = new Set(["shell", "main.tsx"]);

// What a feature offers the others, as paths inside its folder (modules
// without their extension, style sheets with it).
const PUBLIC_MODULES = {
  account: ["EnterpriseProvider"],
  mcp: ["McpToolLogDialog"],
  documents: ["views/textRows", "views/VirtualRows", "views/virtualRows.css"],
};

const SPECIFIER = /(?:\bfrom\s*|\bimport\s*\(?\s*|\bvi\.mock\(\s*)["'](\.{1,2}\/[^"']+)["']/g;

function sourceFiles(folder) {
  return readdirSync(folder).flatMap((name) => {
    const entry = path.join(folder, name);
    if (statSync(entry).isDirectory()) return sourceFiles(entry);
    return /\.(ts|tsx)$/.test(name) ? [entry] : [];
  });
}

// The wrong imports under `root` (a src/ folder), as "file: specifier (why)".
export function importProblems(root) {
  const problems = [];
  for (const file of sourceFiles(root)) {
    const from = path.relative(root, file).split(path.sep);
    if (/\.test\.tsx?$/.test(file)) continue;
    const fromTop = from[0];
    for (const [, specifier] of readFileSync(file, "utf8").matchAll(SPECIFIER)) {
      const target = path.relative(root, path.resolve(path.dirname(file), specifier)).split(path.sep);
      const why = refusal(fromTop, target);
      if (why) problems.push(`${from.join("/")}: ${specifier} (${why})`);
    }
  }
  return problems;
}

function refusal(fromTop, target) {
  const top = target[0];
  if (top === ".." || fromTop === top || FRAME.has(fromTop)) return null;
  if (fromTop === BRIDGE) return "the host bridge imports nothing of the interface";
  if (FRAME.has(top)) return "only the frame imports the frame";
  if (BASE.has(fromTop)) return BASE.has(top) ? null : "the base imports no feature";
  if (BASE.has(top)) return null;
  const inside = target.slice(1).join("/").replace(/\.tsx?$/, "");
  if (PUBLIC_MODULES[top]?.includes(inside)) return null;
  return `${top}/${inside} is not one of ${top}'s public modules`;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const root = process.argv[2] ?? path.join(path.dirname(fileURLToPath(import.meta.url)), "../src");
  const problems = importProblems(root);
  for (const problem of problems) console.error(problem);
  if (problems.length > 0) process.exit(1);
}
