// A large plain-text file and the page scripts that time it in the real
// window: opening it until its first line is painted, and scrolling to its
// end until its last line is painted. Shared by the suite and the bench.

export const FIRST_LINE = "Large text file: the first line.";
export const LAST_LINE = "The last line of the large text file.";
export const NEAR_END_WORD = "quinquagintillion";

// About `bytes` (UTF-8) of log-like lines of mixed length, some long enough
// to wrap, some not in ASCII, with one rare word near the end.
export function largePlainText(bytes = 7 * 1024 * 1024) {
  const parts = [FIRST_LINE];
  let size = Buffer.byteLength(FIRST_LINE);
  for (let i = 0; size < bytes - 2000; i++) {
    const line =
      i % 17 === 0
        ? ""
        : i % 13 === 0
          ? `第 ${i} 行：一行中文文字，Größe und Übersicht — ${i % 89} 项`
          : i % 23 === 0
          ? `Paragraph ${i}: ${"a longer sentence that wraps in the column of the view, ".repeat(1 + (i % 7))}`
          : `2026-12-16 16:${String(i % 60).padStart(2, "0")}:00 INFO line ${i} request served in ${i % 997} ms`;
    parts.push(line);
    size += Buffer.byteLength(line) + 1;
  }
  parts.push(`A line that mentions the ${NEAR_END_WORD} once.`, "", LAST_LINE);
  return parts.join("\n");
}

// Clicks the tree row `name` and resolves with the milliseconds until the
// first line has been painted.
export const OPEN_AND_PAINT_TEXT = `
  const [name, firstLine, done] = arguments;
  const start = performance.now();
  document.querySelector('.sidebar-item[data-path="' + name + '"]').click();
  const check = () => {
    const shown = document.querySelector("pre.plain-text");
    if (shown && shown.textContent.includes(firstLine)) {
      requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - start)));
    } else {
      setTimeout(check, 5);
    }
  };
  check();`;

// Whether `text` is drawn inside the visible part of the scrolling area, in
// the page: the last text node that holds it, measured with a range.
export const TEXT_IN_VIEW = `
  const textInView = (text) => {
    const area = document.querySelector(".view-scroll[data-find-root]");
    const walker = document.createTreeWalker(area, NodeFilter.SHOW_TEXT);
    let found = null;
    while (walker.nextNode()) if (walker.currentNode.data.includes(text)) found = walker.currentNode;
    if (!found) return false;
    const range = document.createRange();
    const at = found.data.lastIndexOf(text);
    range.setStart(found, at);
    range.setEnd(found, at + text.length);
    const shown = range.getBoundingClientRect();
    const view = area.getBoundingClientRect();
    return shown.height > 0 && shown.top >= view.top - 1 && shown.bottom <= view.bottom + 1;
  };`;

// Scrolls the shown document to its end, frame after frame, and resolves
// with the milliseconds until its last line is painted in view.
export const SCROLL_TO_END = `
  const [lastLine, done] = arguments;
  ${TEXT_IN_VIEW}
  const area = document.querySelector(".view-scroll[data-find-root]");
  const start = performance.now();
  const step = () => {
    area.scrollTop = area.scrollHeight;
    requestAnimationFrame(() => {
      if (textInView(lastLine)) requestAnimationFrame(() => done(performance.now() - start));
      else step();
    });
  };
  step();`;

// Resolves with the milliseconds one command takes through the page's own
// channel, timed in the page.
export const TIMED_COMMAND = `
  const [id, cmd, args, done] = arguments;
  const start = performance.now();
  const onReply = (event) => {
    const reply = event.data && event.data.quirelIpcReply;
    if (!reply || reply.id !== id) return;
    window.removeEventListener("message", onReply);
    done({ ms: performance.now() - start, ok: reply.envelope.ok, length: String(reply.envelope.value).length });
  };
  window.addEventListener("message", onReply);
  window.postMessage({ quirelIpcRequest: { id, cmd, args } }, "*");`;
