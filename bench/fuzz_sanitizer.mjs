// Mutation fuzzing of the document sanitiser under jsdom, as the interface
// tests run it: hostile HTML and Markdown, mutated at random, goes through
// the real modules (the sanitiser alone, with the image-address hook, and
// the whole Markdown renderer). What comes out must hold no script, event
// attribute, style element, form control, frame or script address once the
// window parses it as the article's content (a standards-mode document, not
// the sanitiser's own parse), and no input may take longer
// than a second. A failing input is written to OUT_DIR.
//
//   cd ui && node ../bench/fuzz_sanitizer.mjs [DURATION_SECONDS] [OUT_DIR] [SEED]
import { createRequire } from "node:module";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const duration = Number(process.argv[2] ?? 60) * 1000;
const outDir = process.argv[3] ?? ".";
let seed = Number(process.argv[4] ?? Date.now()) >>> 0;

const uiDir = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "ui");
const uiRequire = createRequire(path.join(uiDir, "package.json"));
const { JSDOM } = uiRequire("jsdom");
const { createServer } = await import(pathToFileURL(uiRequire.resolve("vite")).href);
const server = await createServer({
  configFile: false,
  root: uiDir,
  appType: "custom",
  logLevel: "error",
  server: { middlewareMode: true, hmr: false },
});

// jsdom keeps every document a node iterator walked, and the sanitiser walks
// one per call: the run takes a fresh window, and the modules anew, every
// WINDOW_RUNS executions so that what grows is only what the modules keep.
const WINDOW_RUNS = 200;
let dom;
let sanitizeDocumentHtml;
let renderMarkdown;
async function freshWindow() {
  dom?.window.close();
  dom = new JSDOM("<!doctype html><html><body></body></html>");
  for (const name of ["document", "Node", "Element", "HTMLElement", "HTMLUnknownElement", "DocumentFragment", "NodeFilter"]) {
    globalThis[name] = dom.window[name];
  }
  globalThis.window = dom.window;
  server.moduleGraph.invalidateAll();
  ({ sanitizeDocumentHtml } = await server.ssrLoadModule("/src/documents/sanitizeDocument.ts"));
  ({ renderMarkdown } = await server.ssrLoadModule("/src/documents/renderMarkdown.ts"));
}
await freshWindow();

// xorshift32: a run is reproducible from its seed.
function random() {
  seed ^= seed << 13;
  seed >>>= 0;
  seed ^= seed >>> 17;
  seed ^= seed << 5;
  seed >>>= 0;
  return seed / 0x100000000;
}
const pick = (list) => list[Math.floor(random() * list.length)];
const below = (n) => Math.floor(random() * n);

const SEEDS = [
  "<script>alert(1)</script><p>text</p>",
  '<img src="x.png" onerror="alert(1)">',
  '<a href="javascript:alert(1)">x</a><a href=" jav&#x09;ascript:alert(2)">y</a>',
  "<style>body { display: none }</style><svg><style>*{}</style></svg>",
  '<form action="https://example.org"><input name="q"><select><option>a</option></select><button>b</button></form>',
  '<svg><p><style><img src=x onerror=alert(1)></style></p></svg>',
  '<noscript><p title="</noscript><img src=x onerror=alert(1)>"></noscript>',
  '<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>',
  "<!--><img src=x onerror=alert(1)>--><![CDATA[<img src=y onerror=alert(2)>]]>",
  "Set the <title> and <textarea> here, <pattern> and <mfrac> too.",
  '<iframe srcdoc="<script>alert(1)</script>"></iframe><object data="x"></object><embed src="x">',
  '<base href="https://example.org/"><meta http-equiv="refresh" content="0"><link rel="stylesheet" href="x.css">',
  '<div style="position: fixed; inset: 0; z-index: 99999">cover</div>',
  '<template><img src=x onerror=alert(1)></template><details open ontoggle="alert(1)">d</details>',
  '<svg><a xlink:href="javascript:alert(1)"><text>t</text></a><animate attributeName="href" values="javascript:alert(1)"/></svg>',
  "# Heading\n\n[link](javascript:alert(1)) ![img](x.png) <b>bold</b>\n\n```html\n<script>x</script>\n```\n",
  "<table><tr><td><p>cell<img src='x.png'></td></tr></table><xmp><img src=x onerror=1></xmp>",
];
const TOKENS = [
  "<", ">", "</", "/>", '"', "'", "=", " ", "\n", "\n\n", "\0", "&", "&#", "&lt;", "&#x3C;", "<!--", "-->", "<![CDATA[", "]]>",
  "<script>", "</script>", "<style>", "</style>", "<svg>", "</svg>", "<math>", "</math>", "<p>", "</p>", "<table>", "<tr>",
  "<td>", "<select>", "<option>", "<textarea>", "</textarea>", "<title>", "</title>", "<noscript>", "</noscript>", "<template>",
  "<form>", "<input>", "<img src=x", " onerror=alert(1)", " onload=x", ' href="javascript:alert(1)"', " style=\"color:red\"",
  " xlink:href=x", "<a", "<pattern>", "<foreignObject>", "<mglyph>", "<iframe>", "<xmp>", "<plaintext>", "\u202e", "\u05d0",
  "\ufffd", "![", "](", "[x]: javascript:y", "```", "    ", "* ", "1. ", "> ",
];

function mutate(text) {
  let result = text;
  for (let count = 1 + below(8); count > 0; count--) {
    const at = below(result.length + 1);
    switch (below(5)) {
      case 0:
        result = result.slice(0, at) + pick(TOKENS) + result.slice(at);
        break;
      case 1:
        result = result.slice(0, at) + result.slice(at + below(16));
        break;
      case 2: {
        const from = below(result.length + 1);
        result = result.slice(0, at) + result.slice(from, from + below(64)) + result.slice(at);
        break;
      }
      case 3: {
        const other = pick(corpus);
        const from = below(other.length + 1);
        result = result.slice(0, at) + other.slice(from, from + below(128)) + result.slice(at);
        break;
      }
      default:
        result = result.slice(0, at) + String.fromCharCode(below(0x3000)) + result.slice(at);
    }
  }
  return result.slice(0, 8192);
}

const FORBIDDEN = new Set([
  "script", "style", "form", "input", "button", "select", "option", "optgroup", "textarea", "datalist", "output",
  "iframe", "frame", "frameset", "object", "embed", "base", "meta", "link", "noscript",
]);
const ADDRESS_ATTRIBUTES = new Set(["href", "src", "xlink:href", "action", "formaction", "data", "srcdoc"]);

// Parsed as the window does: the article's inner HTML.
function parsedAsArticle(html) {
  const article = dom.window.document.createElement("article");
  article.innerHTML = html;
  return article;
}

function violation(article) {
  for (const element of article.querySelectorAll("*")) {
    const name = element.localName.toLowerCase();
    if (FORBIDDEN.has(name)) return `element ${name}`;
    for (const { name: attribute, value } of element.attributes) {
      if (attribute.toLowerCase().startsWith("on")) return `attribute ${attribute}`;
      const address = value.replace(/[\s\0-\x1f]+/g, "").toLowerCase();
      if (ADDRESS_ATTRIBUTES.has(attribute.toLowerCase()) && /^(javascript|vbscript):/.test(address)) {
        return `address ${attribute}=${value}`;
      }
    }
  }
  return null;
}

const PATHS = [
  ["sanitiser", (text) => sanitizeDocumentHtml(text)],
  ["sanitiser with image addresses", (text) => sanitizeDocumentHtml(text, (src) => `asset://localhost/${encodeURIComponent(src)}`)],
  ["renderer", (text) => renderMarkdown(text)],
  ["renderer of a document", (text) => renderMarkdown(text, "/notes/doc.md")],
];

const corpus = [...SEEDS];
const signatures = new Set();
let executions = 0;
let failures = 0;
let slowest = 0;
let peakRss = 0;

function fail(kind, input, detail) {
  failures++;
  const file = path.join(outDir, `sanitizer-failure-${failures}.txt`);
  writeFileSync(file, input);
  console.error(`${kind}: ${detail} (input in ${file})`);
}

const started = Date.now();
while (Date.now() - started < duration) {
  if (executions > 0 && executions % WINDOW_RUNS === 0) await freshWindow();
  const input = mutate(pick(corpus));
  const [name, run] = pick(PATHS);
  const before = performance.now();
  let output;
  try {
    output = run(input);
  } catch (error) {
    fail("crash", input, `${name} threw ${error?.stack ?? error}`);
    continue;
  }
  const spent = performance.now() - before;
  slowest = Math.max(slowest, spent);
  executions++;
  if (spent > 1000) fail("slow", input, `${name} took ${Math.round(spent)} ms`);
  const article = parsedAsArticle(output);
  const problem = violation(article);
  if (problem) fail("unsafe output", input, `${name} let through ${problem}`);
  // A rough coverage signal: inputs whose output has a new set of element
  // names join the corpus, which stays bounded.
  const signature = [...new Set([...article.querySelectorAll("*")].map((element) => element.localName))].sort().join(",");
  if (!signatures.has(signature) && corpus.length < 4000) {
    signatures.add(signature);
    corpus.push(input);
  }
  if (executions % 1000 === 0) {
    const { rss, heapUsed } = process.memoryUsage();
    peakRss = Math.max(peakRss, rss);
    console.error(`after ${executions} executions: RSS ${Math.round(rss / 1048576)} MB, heap ${Math.round(heapUsed / 1048576)} MB`);
  }
}
peakRss = Math.max(peakRss, process.memoryUsage().rss);
await server.close();
console.log(
  `sanitizer: executions ${executions}, failures ${failures}, slowest ${Math.round(slowest)} ms, ` +
    `corpus ${corpus.length}, sampled RSS ${Math.round(peakRss / 1048576)} MB`,
);
process.exit(failures ? 1 : 0);
