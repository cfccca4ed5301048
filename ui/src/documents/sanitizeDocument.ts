// The sanitiser of rendered documents. A document may not restyle or overlay
// the app nor send what is typed anywhere: style elements and form controls
// go. And a document's text never vanishes with an element the sanitiser
// refuses: a tag name the HTML parser knows only from SVG or MathML (a
// changelog line about `<pattern>`), or an element that takes the rest of the
// text as its own (`<title>`, `<textarea>`), shows its tag as text and keeps
// what it held. A refused element whose end tag never came, that would hold
// the rest of the document (`<style>`, `<script>`, `<iframe>`, `<template>`,
// and those above), shows its tag as text, and the rest is read as markup, as
// a browser without that element would; the content of one that is closed
// stays out where the sanitiser drops it (styles, scripts, frames).
import DOMPurify, { type UponSanitizeElementHookEvent } from "dompurify";
import { escapeHtml } from "../platform/html";

const purifier = DOMPurify(window);

const OPTIONS = {
  // Everything lands in the body the sanitiser returns: a leading `<title>` or
  // `<style>` would otherwise go to the head, and with it what it held.
  FORCE_BODY: true,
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

// Refused elements that take what follows them up to their end tag: as text
// (`template` and `noscript` as markup, nested templates pairing up), the
// text never shown where the sanitiser drops it. `plaintext` has no end tag.
const TAKES_WHAT_FOLLOWS = /<(?:style|script|iframe|template|noscript|title|textarea|xmp|noembed|noframes|plaintext)[\t\n\f\r />]/i;
const RAW_TEXT = new Set(["style", "script", "iframe", "noscript", "title", "textarea", "xmp", "noembed", "noframes", "plaintext"]);
// A tag, a comment or a declaration at a "<", as the HTML tokenizer reads it;
// attribute values in quotes may hold ">".
const MARKUP = /<(?:!--[^]*?(?:--!?>|$)|[!?][^>]*(?:>|$)|(\/?)([a-zA-Z][^\t\n\f\r />]*)(?:[^>"']|"[^"]*"|'[^']*')*(?:>|$))/y;

// `html` with the start tag of every element that would take the rest of the
// text with it as escaped text. One pass: for each name, an end tag is looked
// for again only past the one found before.
function showUnclosed(html: string): string {
  if (!TAKES_WHAT_FOLLOWS.test(html)) return html;
  const shown: [number, number][] = [];
  const endTags = new Map<string, RegExp>();
  // From where no end tag of a name follows.
  const noEndFrom = new Map<string, number>();
  const templates: [number, number][] = [];
  for (let at = html.indexOf("<"); at !== -1; at = html.indexOf("<", at)) {
    MARKUP.lastIndex = at;
    const tag = MARKUP.exec(html);
    if (!tag) {
      at++;
      continue;
    }
    const start = at;
    at += tag[0].length;
    const [, closing, tagName] = tag;
    const name = tagName?.toLowerCase();
    if (name === "template") {
      if (!closing) templates.push([start, at]);
      else templates.pop();
    } else if (name && !closing && RAW_TEXT.has(name)) {
      let endTag: RegExpExecArray | null = null;
      if (name !== "plaintext" && at < (noEndFrom.get(name) ?? Infinity)) {
        const pattern = endTags.get(name) ?? new RegExp(`</${name}[\\t\\n\\f\\r />]`, "gi");
        endTags.set(name, pattern);
        pattern.lastIndex = at;
        endTag = pattern.exec(html);
      }
      if (endTag) at = endTag.index;
      else {
        noEndFrom.set(name, Math.min(at, noEndFrom.get(name) ?? Infinity));
        shown.push([start, at]);
      }
    }
  }
  if (shown.length === 0 && templates.length === 0) return html;
  const parts: string[] = [];
  let copied = 0;
  for (const [start, end] of [...shown, ...templates].sort((a, b) => a[0] - b[0])) {
    parts.push(html.slice(copied, start), escapeHtml(html.slice(start, end)));
    copied = end;
  }
  parts.push(html.slice(copied));
  return parts.join("");
}

// `imageAddress` maps each image's address after the sanitiser's own checks
// (which would drop the asset scheme it may give).
export function sanitizeDocumentHtml(markup: string, imageAddress?: (src: string) => string): string {
  const html = showUnclosed(markup);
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
