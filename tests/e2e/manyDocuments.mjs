// A workspace of many different real-shaped documents (READMEs and manuals of
// various sizes with code blocks, tables and images, a few changelogs and
// source files), and opening them one by one through the file tree.
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { crc32, deflateSync } from "node:zlib";

// The same workspace on every run.
function randomFrom(seed) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

function pngChunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "latin1");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// An RGB picture of a gradient with noise, so that it compresses like a photo would not quite.
function png(width, height, random) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  const rows = Buffer.alloc((width * 3 + 1) * height);
  const tint = [random() * 255, random() * 255, random() * 255];
  for (let y = 0; y < height; y++) {
    const row = y * (width * 3 + 1);
    for (let x = 0; x < width; x++) {
      for (let c = 0; c < 3; c++) {
        rows[row + 1 + x * 3 + c] = (tint[c] + (x * (c + 1) + y * (3 - c)) / 4 + random() * 24) & 0xff;
      }
    }
  }
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return Buffer.concat([signature, pngChunk("IHDR", header), pngChunk("IDAT", deflateSync(rows)), pngChunk("IEND", Buffer.alloc(0))]);
}

const WORDS = (
  "the reader opens a file and shows its text with headings lists tables and code while the assistant " +
  "answers questions about the workspace configuration option value returns error when path is missing " +
  "install build run test release version change fixed added removed deprecated support for platform"
).split(" ");

const CODE = {
  js: (i) => `import { readFile } from "node:fs/promises";\n\nexport async function load${i}(path) {\n  const text = await readFile(path, "utf8");\n  return JSON.parse(text).items.filter((item) => item.size > ${i});\n}\n`,
  python: (i) => `def load_${i}(path):\n    with open(path, encoding="utf-8") as handle:\n        return [line.strip() for line in handle if len(line) > ${i}]\n`,
  bash: (i) => `./configure --prefix=/usr/local --with-option-${i}\nmake -j4 && sudo make install\n`,
  rust: (i) => `pub fn parse_${i}(input: &str) -> Result<Vec<u32>, std::num::ParseIntError> {\n    input.split(',').map(|part| part.trim().parse()).collect()\n}\n`,
  json: (i) => `{\n  "name": "package-${i}",\n  "version": "1.${i}.0",\n  "dependencies": { "left-pad": "^1.3.0" }\n}\n`,
  c: (i) => `#include <stdio.h>\n\nint main(void) {\n  for (int i = 0; i < ${i}; i++) printf("%d\\n", i);\n  return 0;\n}\n`,
};
const LANGUAGES = Object.keys(CODE);

function sentence(random, words) {
  const picked = Array.from({ length: words }, () => WORDS[Math.floor(random() * WORDS.length)]);
  picked[0] = picked[0][0].toUpperCase() + picked[0].slice(1);
  return picked.join(" ") + ".";
}

function paragraph(random) {
  return Array.from({ length: 2 + Math.floor(random() * 5) }, () => sentence(random, 6 + Math.floor(random() * 14))).join(" ");
}

// A README or manual of about `size` characters whose first heading carries `token`.
function markdownDocument(token, size, random, images) {
  const parts = [
    `# ${token} package manual`,
    `[![build](https://ci.example.org/${token}.svg)](https://ci.example.org/${token}) [![npm][npm]][npm-url]`,
    paragraph(random),
  ];
  let length = parts.join("\n\n").length;
  for (let section = 1; length < size; section++) {
    const block = [`## Section ${section}`, paragraph(random)];
    const shape = random();
    if (shape < 0.3) {
      const language = LANGUAGES[Math.floor(random() * LANGUAGES.length)];
      block.push("```" + language + "\n" + CODE[language](section) + "```");
    } else if (shape < 0.5) {
      block.push(Array.from({ length: 3 + Math.floor(random() * 5) }, () => `- ${sentence(random, 5)}`).join("\n"));
    } else if (shape < 0.65) {
      const rows = Array.from({ length: 4 }, (_, r) => `| opt${r} | ${r * section} | ${sentence(random, 4)} |`);
      block.push(["| option | default | meaning |", "|---|---|---|", ...rows].join("\n"));
    } else if (shape < 0.75 && images.length > 0) {
      block.push(`![figure ${section}](images/${images[Math.floor(random() * images.length)]})`);
    } else {
      block.push(`> ${sentence(random, 12)}`, paragraph(random));
    }
    const text = block.join("\n\n");
    parts.push(text);
    length += text.length + 2;
  }
  parts.push(`[npm]: https://img.example.org/npm/${token}.svg\n[npm-url]: https://npm.example.org/${token}`);
  return parts.join("\n\n") + "\n";
}

function changelog(token, size, random) {
  const lines = [`${token} changelog`, ""];
  for (let version = 0, length = 0; length < size; version++) {
    const entry = [`Version 2.${version}.0`, ...Array.from({ length: 4 }, () => `  * ${sentence(random, 8)}`), ""];
    lines.push(...entry);
    length += entry.join("\n").length + 1;
  }
  return lines.join("\n");
}

function sourceFile(token, extension, random) {
  const language = extension === "py" ? "python" : extension;
  const lines = [extension === "py" ? `# ${token}` : extension === "json" ? "" : `// ${token}`];
  for (let i = 0; i < 20 + random() * 200; i++) lines.push(CODE[language](i));
  if (extension === "json") return `{ "title": "${token}", "parts": [${lines.slice(1).join(",")}] }\n`;
  return lines.join("\n");
}

// Writes `count` documents (and the pictures they show) into `dir`; answers
// each one's name, size and the token it shows first.
export async function writeManyDocuments(dir, count, seed = 25) {
  const random = randomFrom(seed);
  await mkdir(path.join(dir, "images"), { recursive: true });
  const images = [];
  for (let i = 0; i < Math.max(4, Math.floor(count / 5)); i++) {
    const name = `figure-${String(i).padStart(3, "0")}.png`;
    await writeFile(path.join(dir, "images", name), png(160 + Math.floor(random() * 640), 120 + Math.floor(random() * 480), random));
    images.push(name);
  }
  const documents = [];
  for (let i = 0; i < count; i++) {
    const token = `doc${String(i).padStart(3, "0")}x`;
    const shape = i % 10;
    let name;
    let text;
    if (shape === 7) {
      // Now and then a long log of a few megabytes.
      name = `${token}-CHANGES.txt`;
      text = changelog(token, i % 50 === 7 ? 1_000_000 + random() * 2_000_000 : 2_000 + random() * 60_000, random);
    } else if (shape === 9) {
      const extension = ["js", "py", "c", "json"][Math.floor(i / 10) % 4];
      name = `${token}-source.${extension}`;
      text = sourceFile(token, extension === "c" ? "c" : extension, random);
    } else {
      // Mostly small and middling, now and then a large reference or a manual of megabytes.
      const pick = random();
      const size =
        pick < 0.02 ? 1_000_000 + random() * 1_500_000 : pick < 0.08 ? 200_000 + random() * 300_000 : 1_000 + random() ** 2 * 80_000;
      name = `${token}-README.md`;
      text = markdownDocument(token, size, random, images);
    }
    await writeFile(path.join(dir, name), text);
    documents.push({ name, token, size: text.length });
  }
  return documents;
}

// Clicks the tree row `name` (scrolling the tree until it is drawn) and
// resolves with the milliseconds until the shown document holds `token`.
export const OPEN_FROM_TREE = `
  const [name, token, done] = arguments;
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  (async () => {
    const list = document.querySelector(".file-tree-list > div");
    const selector = '.sidebar-item[data-path="' + name + '"]';
    let row = document.querySelector(selector);
    for (let top = 0; !row && top <= list.scrollHeight; top += list.clientHeight / 2) {
      list.scrollTop = top;
      await frame();
      row = document.querySelector(selector);
    }
    if (!row) return done(-1);
    row.scrollIntoView({ block: "nearest" });
    const start = performance.now();
    row.click();
    const shown = () => (document.querySelector(".content-view")?.textContent ?? "").includes(token);
    while (!shown()) await new Promise((resolve) => setTimeout(resolve, 10));
    await frame();
    await frame();
    done(performance.now() - start);
  })();`;

export async function openFromTree(driver, { name, token }) {
  const ms = await driver.executeAsyncScript(OPEN_FROM_TREE, name, token);
  if (ms < 0) throw new Error(`no tree row for ${name}`);
  return ms;
}

// The smallest Markdown document of a workspace, to rest on.
export function smallestMarkdown(documents) {
  return documents.filter(({ name }) => name.endsWith(".md")).reduce((a, b) => (b.size < a.size ? b : a));
}
