// The PDF's rasteriser places list markers and text decorations away from
// their text (markers float above it, numbers lose their dot, a
// strike-through line sits above the word). In the laid-out copy it draws
// from, markers become real text at the start of their item and lines become
// thin background stripes, both of which it draws where the window does.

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

const DECORATED = "a, del, s, strike, u, ins";
const STRIPE_PLACE = { "line-through": "0 58%", underline: "0 92%" } as const;

type Line = keyof typeof STRIPE_PLACE;

// Stripes as background images, so that the element's own background stays.
function paintStripes(element: HTMLElement, lines: Line[], colour: string): void {
  element.style.backgroundImage = lines.map(() => `linear-gradient(${colour}, ${colour})`).join(", ");
  element.style.backgroundPosition = lines.map((line) => STRIPE_PLACE[line]).join(", ");
  element.style.backgroundSize = lines.map(() => "100% 1px").join(", ");
  element.style.backgroundRepeat = "no-repeat";
}

// Each word wrapped on its own, so that a stripe follows a decoration over
// several lines rather than filling the box around them.
function paintWordStripes(element: HTMLElement, lines: Line[], colour: string): void {
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  const texts: Text[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) texts.push(node as Text);
  for (const text of texts) {
    const words = (text.data.match(/\S+\s*|\s+/g) ?? []).map((part) => {
      const word = document.createElement("span");
      word.textContent = part;
      paintStripes(word, lines, colour);
      return word;
    });
    text.replaceWith(...words);
  }
}

const isLine = (line: string): line is Line => Object.hasOwn(STRIPE_PLACE, line);

function stripeDecorations(root: HTMLElement): void {
  for (const element of Array.from(root.querySelectorAll<HTMLElement>(DECORATED))) {
    const style = getComputedStyle(element);
    const lines = style.textDecorationLine.split(" ").filter(isLine);
    if (lines.length === 0) continue;
    const colour = style.textDecorationColor || style.color;
    element.style.textDecoration = "none";
    if (element.getClientRects().length > 1) paintWordStripes(element, lines, colour);
    else paintStripes(element, lines, colour);
  }
}

// `root` must be laid out in the page, where the live style sheets apply.
export function makeDrawable(root: HTMLElement): void {
  markItems(root);
  stripeDecorations(root);
}
