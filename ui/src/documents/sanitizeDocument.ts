// The sanitiser of rendered documents. A document may not restyle or overlay
// the app nor send what is typed anywhere: style elements and form controls
// go. And a document's text never vanishes with an element the sanitiser
// refuses: a tag name the HTML parser knows only from SVG or MathML (a
// changelog line about `<pattern>`), or an element that takes the rest of the
// text as its own (`<title>`, `<textarea>`), shows its tag as text and keeps
// what it held.
import DOMPurify, { type UponSanitizeElementHookEvent } from "dompurify";

const purifier = DOMPurify(window);

const OPTIONS = {
  ADD_TAGS: ["pre", "code"],
  ADD_ATTR: ["class"],
  FORBID_TAGS: ["style", "form", "input", "button", "select", "option", "optgroup", "textarea", "datalist", "output"],
};

const HTML_NAMESPACE = "http://www.w3.org/1999/xhtml";
// Elements whose content the HTML parser reads as plain text up to their end tag.
const TEXT_TAKING = new Set(["title", "textarea", "xmp", "noembed", "noframes", "plaintext"]);

function isForeignName(node: Element, event: UponSanitizeElementHookEvent): boolean {
  return node instanceof HTMLUnknownElement && Boolean(event.allowedTags[event.tagName]);
}

// The tag as text and what the element held after it, where the sanitiser
// still walks over every node; the emptied element is then removed or kept as
// usual. What a text-taking element swallowed is the document's own markup.
purifier.addHook("uponSanitizeElement", (node, event) => {
  const parent = node.parentNode;
  if (!(node instanceof Element) || !parent || node.namespaceURI !== HTML_NAMESPACE) return;
  const takesText = TEXT_TAKING.has(event.tagName);
  if (!takesText && !isForeignName(node, event)) return;
  const after = node.nextSibling;
  parent.insertBefore(node.ownerDocument.createTextNode(`<${node.localName}>`), after);
  let held: Node = node;
  if (takesText) {
    const markup = node.ownerDocument.createElement("template");
    markup.innerHTML = node.textContent ?? "";
    node.textContent = "";
    held = markup.content;
  }
  while (held.firstChild) parent.insertBefore(held.firstChild, after);
});

// `imageAddress` maps each image's address after the sanitiser's own checks
// (which would drop the asset scheme it may give).
export function sanitizeDocumentHtml(html: string, imageAddress?: (src: string) => string): string {
  if (!imageAddress) return purifier.sanitize(html, OPTIONS);
  purifier.addHook("afterSanitizeAttributes", (node) => {
    const src = node.tagName === "IMG" ? node.getAttribute("src") : null;
    if (src) node.setAttribute("src", imageAddress(src));
  });
  try {
    return purifier.sanitize(html, OPTIONS);
  } finally {
    purifier.removeHook("afterSanitizeAttributes");
  }
}
