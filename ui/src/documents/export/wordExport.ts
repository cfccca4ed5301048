// The Word document: the rendered HTML mapped block by block to paragraphs.
import type { IParagraphOptions, IRunOptions, Paragraph, TextRun } from "docx";
import { renderMarkdown } from "../renderMarkdown";
import { chooseSavePath, documentTitle } from "./exportFormats";
import { writeBytesFile } from "./writeBytesFile";

type Docx = typeof import("docx");
type RunFormat = Pick<IRunOptions, "bold" | "italics" | "font" | "size" | "color" | "underline">;

const CODE_FORMAT = { font: "Courier New", size: 20 } as const;
const ACCENT = "2563EB";
const INDENT = { left: 720 };

// Elements that stand as paragraphs of their own inside a quote or another
// container, so that a list there keeps its items.
const BLOCKS = new Set(["p", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "ul", "ol", "pre", "hr", "table", "div"]);

// The runs of an element's text, formatting inherited down the tree. Nested
// lists are left out: their items become paragraphs of their own.
function runsOf(docx: Docx, element: Element, format: RunFormat = {}): TextRun[] {
  return runsOfNodes(docx, Array.from(element.childNodes), format);
}

function runsOfNodes(docx: Docx, nodes: ChildNode[], format: RunFormat = {}): TextRun[] {
  const runs: TextRun[] = [];
  for (const node of nodes) {
    if (node.nodeType === Node.TEXT_NODE) {
      const text = node.textContent ?? "";
      if (text) runs.push(new docx.TextRun({ text, ...format }));
      continue;
    }
    if (!(node instanceof Element)) continue;
    switch (node.localName) {
      case "img":
      case "br":
      case "ul":
      case "ol":
        break;
      case "strong":
      case "b":
        runs.push(...runsOf(docx, node, { ...format, bold: true }));
        break;
      case "em":
      case "i":
        runs.push(...runsOf(docx, node, { ...format, italics: true }));
        break;
      case "code":
        runs.push(...runsOf(docx, node, { ...format, ...CODE_FORMAT }));
        break;
      case "a":
        runs.push(...runsOf(docx, node, { ...format, color: ACCENT, underline: { type: docx.UnderlineType.SINGLE } }));
        break;
      default:
        runs.push(...runsOf(docx, node, format));
    }
  }
  return runs;
}

// The paragraphs of a container that holds blocks: each block on its own,
// the text between them gathered into paragraphs.
function blockParagraphsOf(docx: Docx, element: Element, style: IParagraphOptions): Paragraph[] {
  const paragraphs: Paragraph[] = [];
  let inline: ChildNode[] = [];
  const flush = () => {
    if (inline.some((node) => node.nodeType !== Node.TEXT_NODE || (node.textContent ?? "").trim())) {
      paragraphs.push(new docx.Paragraph({ ...style, children: runsOfNodes(docx, inline) }));
    }
    inline = [];
  };
  for (const node of Array.from(element.childNodes)) {
    if (node instanceof Element && BLOCKS.has(node.localName)) {
      flush();
      paragraphs.push(...paragraphsOf(docx, node, style));
    } else {
      inline.push(node);
    }
  }
  flush();
  return paragraphs;
}

const holdsBlocks = (element: Element) => Array.from(element.children).some((child) => BLOCKS.has(child.localName));

// `style` comes from an enclosing quote and applies to every paragraph made.
function paragraphsOf(docx: Docx, element: Element, style: IParagraphOptions = {}): Paragraph[] {
  const paragraph = (options: IParagraphOptions) => new docx.Paragraph({ ...options, ...style });
  switch (element.localName) {
    case "h1":
      return [paragraph({ children: runsOf(docx, element), heading: docx.HeadingLevel.HEADING_1 })];
    case "h2":
      return [paragraph({ children: runsOf(docx, element), heading: docx.HeadingLevel.HEADING_2 })];
    case "h3":
      return [paragraph({ children: runsOf(docx, element), heading: docx.HeadingLevel.HEADING_3 })];
    case "blockquote":
      return blockParagraphsOf(docx, element, {
        indent: INDENT,
        border: { left: { style: docx.BorderStyle.SINGLE, size: 6, color: ACCENT } },
      });
    case "ul":
    case "ol":
      return Array.from(element.querySelectorAll("li"), (item) => {
        const marker = item.parentElement?.localName === "ul" ? [new docx.TextRun("• ")] : [];
        return paragraph({ children: [...marker, ...runsOf(docx, item)], indent: INDENT });
      });
    case "pre":
      return (element.textContent ?? "").split("\n").map((line) =>
        paragraph({
          children: [new docx.TextRun({ text: line || " ", ...CODE_FORMAT })],
          shading: { type: docx.ShadingType.CLEAR, color: "auto", fill: "F5F5F4" },
        }),
      );
    case "hr":
      return [paragraph({ children: [], border: { bottom: { style: docx.BorderStyle.SINGLE, size: 1, color: "D6D3D1" } } })];
    case "table":
      return Array.from(element.querySelectorAll("tr"), (row) => {
        const cells = Array.from(row.querySelectorAll("th, td"), (cell) => cell.textContent ?? "");
        return paragraph({ children: [new docx.TextRun(cells.join("  |  "))] });
      });
    default:
      if (holdsBlocks(element)) return blockParagraphsOf(docx, element, style);
      return [paragraph({ children: runsOf(docx, element) })];
  }
}

// The bytes of a DOCX file holding the rendered HTML.
export async function buildWordDocument(html: string, title: string): Promise<Uint8Array> {
  const docx = await import("docx");
  const body = new DOMParser().parseFromString(html, "text/html").body;
  const children = Array.from(body.children).flatMap((element) => paragraphsOf(docx, element));
  const document = new docx.Document({ title, sections: [{ properties: {}, children }] });
  return new Uint8Array(await docx.Packer.toArrayBuffer(document));
}

export async function exportWord(text: string, _themeId: string, fileName: string, defaultPath: string): Promise<void> {
  const path = await chooseSavePath("DOCX", defaultPath);
  await writeBytesFile(path, await buildWordDocument(renderMarkdown(text), documentTitle(fileName)));
}
