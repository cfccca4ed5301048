// The PDF's rasteriser places list markers and text decorations away from
// their text (markers float above it, numbers lose their dot, a
// strike-through line sits above the word). In the laid-out copy it draws
// from, markers become real text at the start of their item and struck words
// carry their line as an underline, both of which it draws with the text.

const ROMAN: [number, string][] = [
  [1000, "m"], [900, "cm"], [500, "d"], [400, "cd"], [100, "c"], [90, "xc"],
  [50, "l"], [40, "xl"], [10, "x"], [9, "ix"], [5, "v"], [4, "iv"], [1, "i"],
];

function roman(n: number): string {
  let rest = n;
  let text = "";
  for (const [value, digits] of ROMAN) {
    for (; rest >= value; rest -= value) text += digits;
  }
  return text;
}

function letters(n: number): string {
  let rest = n;
  let text = "";
  for (; rest > 0; rest = Math.floor((rest - 1) / 26)) text = String.fromCharCode(97 + ((rest - 1) % 26)) + text;
  return text;
}

// The marker text of item number `n` in a list of `type`; null for none.
export function markerText(type: string, n: number): string | null {
  switch (type) {
    case "none":
      return null;
    case "disc":
      return "•";
    case "circle":
      return "◦";
    case "square":
      return "▪";
    case "decimal-leading-zero":
      return `${n < 10 ? "0" : ""}${n}.`;
    case "lower-alpha":
    case "lower-latin":
      return `${letters(n)}.`;
    case "upper-alpha":
    case "upper-latin":
      return `${letters(n).toUpperCase()}.`;
    case "lower-roman":
      return `${roman(n)}.`;
    case "upper-roman":
      return `${roman(n).toUpperCase()}.`;
    default:
      return `${n}.`;
  }
}

const MARKER_WIDTH_EM = 3;
const MARKER_GAP_EM = 0.45;

function markItems(root: HTMLElement): void {
  for (const list of Array.from(root.querySelectorAll<HTMLElement>("ul, ol"))) {
    let n = list instanceof HTMLOListElement ? list.start : 1;
    for (const item of Array.from(list.children)) {
      if (!(item instanceof HTMLLIElement)) continue;
      if (item.value) n = item.value;
      const style = getComputedStyle(item);
      const text = style.listStylePosition === "outside" ? markerText(style.listStyleType, n) : null;
      n++;
      if (text === null) continue;
      const marker = document.createElement("span");
      marker.textContent = text;
      marker.style.cssText =
        `display:inline-block;width:${MARKER_WIDTH_EM}em;margin-left:-${MARKER_WIDTH_EM}em;` +
        `padding-right:${MARKER_GAP_EM}em;box-sizing:border-box;text-align:right;white-space:nowrap;` +
        "text-indent:0;font-style:normal;font-weight:normal;text-decoration:none;";
      // In a loose list the item's text sits in a paragraph: the marker goes on its first line.
      const first = item.firstElementChild;
      const holder = first && first === item.firstChild && first.localName === "p" ? first : item;
      holder.prepend(marker);
      item.style.listStyleType = "none";
    }
  }
}

// The rasteriser draws an underline on the text's baseline as it draws the
// text, but a strike-through from its own guess, above the word. So a struck
// word gets a see-through copy of itself, raised by about half the x-height,
// whose underline is the line.
const STRUCK = "del, s, strike";
const STRIKE_RAISE_EM = 0.25;

// Laid over the word it follows, as wide as that word.
function underlinedCopy(text: string, width: number, colour: string): HTMLElement {
  const copy = document.createElement("span");
  copy.textContent = text;
  copy.setAttribute("aria-hidden", "true");
  copy.style.cssText =
    `position:relative;top:-${STRIKE_RAISE_EM}em;margin-left:-${width}px;white-space:pre;color:transparent;` +
    `text-decoration:underline;text-decoration-color:${colour};`;
  return copy;
}

// Each word struck on its own, so that the line follows the words over
// several lines.
function strikeWords(element: HTMLElement, colour: string): void {
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  const texts: Text[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) texts.push(node as Text);
  for (const text of texts) {
    const words = (text.data.match(/\S+|\s+/g) ?? []).map((part) => {
      const word = document.createElement("span");
      word.textContent = part;
      return word;
    });
    text.replaceWith(...words);
    for (const word of words) {
      if (word.textContent!.trim()) word.append(underlinedCopy(word.textContent!, word.getBoundingClientRect().width, colour));
    }
  }
}

function redrawStrikeThroughs(root: HTMLElement): void {
  for (const element of Array.from(root.querySelectorAll<HTMLElement>(STRUCK))) {
    const style = getComputedStyle(element);
    if (!style.textDecorationLine.includes("line-through")) continue;
    const colour = style.textDecorationColor || style.color;
    element.style.textDecoration = "none";
    strikeWords(element, colour);
  }
}

// `root` must be laid out in the page, where the live style sheets apply.
export function makeDrawable(root: HTMLElement): void {
  markItems(root);
  redrawStrikeThroughs(root);
}
