import { execFile } from "node:child_process";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);

// Timings taken in the page for the responsiveness suite and its benchmark:
// key-to-screen latencies of real key presses, and large fixtures.

// Installs the recorder: for every key press on the focused field, the
// milliseconds from the key event's creation to the first animation frame
// after the field's text changed (the frame that paints the key).
export const RECORD_KEY_LATENCIES = `
  window.__keyLatencies = [];
  const pending = [];
  window.__keyListeners?.();
  const onKeyDown = (event) => { if (event.key.length === 1) pending.push(event.timeStamp); };
  const onInput = () => {
    const pressed = pending.shift();
    if (pressed === undefined) return;
    requestAnimationFrame((frame) => window.__keyLatencies.push(Math.max(frame, performance.now()) - pressed));
  };
  document.addEventListener("keydown", onKeyDown, true);
  document.addEventListener("input", onInput, true);
  window.__keyListeners = () => {
    document.removeEventListener("keydown", onKeyDown, true);
    document.removeEventListener("input", onInput, true);
  };`;

// Resolves with the recorded latencies once `count` of them are in.
export const KEY_LATENCIES = `
  const [count, done] = arguments;
  const check = () => (window.__keyLatencies.length >= count ? done(window.__keyLatencies) : setTimeout(check, 10));
  check();`;

// Scrolls the open transcript viewer to its end, frame after frame, and
// resolves with the milliseconds until its last line is drawn. The viewer
// drew every row in one block before it had its own scrolling area.
export const SCROLL_TRANSCRIPT_TO_END = `
  const done = arguments[0];
  const area = document.querySelector(".terminal-log-viewer .view-scroll") ?? document.querySelector(".terminal-log-text");
  const start = performance.now();
  const step = () => {
    area.scrollTop = area.scrollHeight;
    requestAnimationFrame(() => {
      if (area.textContent.includes("the last line of the transcript")) done(performance.now() - start);
      else step();
    });
  };
  step();`;

// The frame time the page keeps to (60 Hz).
export const FRAME_MS = 1000 / 60;

export const percentile = (values, share) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * share))];
};

// About `bytes` of ordinary Markdown: headings, paragraphs, lists, code.
export function markdownOfSize(bytes) {
  const section = (i) => `## Section ${i}

A paragraph with **bold**, *emphasis*, \`inline code\` and a [link](https://example.org/${i}). ${"Lorem ipsum dolor sit amet, consectetur adipiscing elit. ".repeat(3)}

- first item ${i}
- second item

\`\`\`js
const f${i} = (x) => x * ${i};
\`\`\`

`;
  const parts = [`# Large document\n\n`];
  let length = parts[0].length;
  for (let i = 0; length < bytes; i++) {
    parts.push(section(i));
    length += parts.at(-1).length;
  }
  return parts.join("");
}

// A terminal transcript of about `bytes`: the header, then numbered lines.
export function transcriptOfSize(bytes) {
  const header = "# version: 1\n# session: bench\n# started: 2026-01-01T00:00:00Z\n# provider: \n# cwd: /tmp/bench\n\n";
  const lines = [header];
  let length = header.length;
  for (let i = 1; length < bytes; i++) {
    lines.push(`${String(i).padStart(7, "0")} $ echo output line with some words in it to fill the row\n`);
    length += lines.at(-1).length;
  }
  lines.push("the last line of the transcript\n");
  return lines.join("");
}

// A git repository in `folder` with `count` committed files under many/, each
// changed since; resolves with a function that runs git there.
export async function makeRepository(root, folder, count) {
  const env = {
    ...process.env,
    HOME: root,
    GIT_CONFIG_NOSYSTEM: "1",
    GIT_CONFIG_GLOBAL: "/dev/null",
    GIT_AUTHOR_NAME: "T",
    GIT_AUTHOR_EMAIL: "t@example.test",
    GIT_COMMITTER_NAME: "T",
    GIT_COMMITTER_EMAIL: "t@example.test",
  };
  const git = (...args) => run("git", args, { cwd: folder, env, maxBuffer: 64 * 1024 * 1024 });
  await mkdir(path.join(folder, "many"), { recursive: true });
  const names = Array.from({ length: count }, (_, i) => path.join("many", `file-${String(i).padStart(5, "0")}.txt`));
  await git("init", "-q", "-b", "main");
  for (let i = 0; i < names.length; i += 2000) {
    await Promise.all(names.slice(i, i + 2000).map((name) => writeFile(path.join(folder, name), "one\n")));
  }
  await git("add", "-A");
  await git("commit", "-q", "-m", "first");
  for (let i = 0; i < names.length; i += 2000) {
    await Promise.all(names.slice(i, i + 2000).map((name) => writeFile(path.join(folder, name), "two\n")));
  }
  return git;
}
