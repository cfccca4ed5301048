// The CJK face's declarations, read once: before the first screen when the
// interface speaks Chinese, otherwise once CJK text is on the page. Until
// then CJK text shows in the system's font, as it does while any built-in
// font's file is still loading. Declared without need, they held about 6 MiB
// of the page: the rules themselves, and subsets the web view loaded while
// looking through the face for glyphs of other text.
let loading: Promise<unknown> | null = null;

export function loadCjkFonts(): Promise<unknown> {
  return (loading ??= import("./cjkFonts.css"));
}

// Han, kana, Hangul, CJK punctuation and full-width forms.
const CJK_TEXT = /[\u2e80-\u9fff\uac00-\ud7af\uf900-\ufaff\ufe30-\ufe4f\uff00-\uffef\u{20000}-\u{3134f}]/u;

let watching = false;

// Loads the declarations as soon as CJK text is in `root` or typed into a
// field, whose value is not part of the page's text. One watch at a time.
export function loadCjkFontsWhenShown(root: Node = document.body): void {
  if (loading || watching) return;
  if (CJK_TEXT.test(root.textContent ?? "")) {
    void loadCjkFonts();
    return;
  }
  const found = () => {
    watching = false;
    observer.disconnect();
    document.removeEventListener("input", onInput, true);
    void loadCjkFonts();
  };
  const shows = (record: MutationRecord) =>
    record.type === "characterData"
      ? CJK_TEXT.test(record.target.nodeValue ?? "")
      : [...record.addedNodes].some((node) => CJK_TEXT.test(node.textContent ?? ""));
  const observer = new MutationObserver((records) => {
    if (records.some(shows)) found();
  });
  const onInput = (event: Event) => {
    const field = event.target;
    if ((field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement) && CJK_TEXT.test(field.value)) found();
  };
  watching = true;
  observer.observe(root, { childList: true, subtree: true, characterData: true });
  document.addEventListener("input", onInput, true);
}
