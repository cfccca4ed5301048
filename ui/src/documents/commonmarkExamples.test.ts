// The CommonMark 0.31.2 examples and those of the GitHub extensions, rendered
// as the reading view renders a long document (in sections, each parsed into
// its own element) and compared with the whole document's rendering.
import commonmark from "commonmark-spec";
import MarkdownIt from "markdown-it";
import { describe, expect, it } from "vitest";
import { gfmExtensionExamples } from "./fixtures/gfmExtensionExamples";
import { PIECE_LIMIT, splitMarkdownSections } from "./progressiveMarkdown";
import { markdownParser, renderMarkdown } from "./renderMarkdown";

interface Example {
  section: string;
  markdown: string;
  html: string;
}

const tabs = (text: string) => text.replaceAll("→", "\t");
const commonmarkExamples: Example[] = commonmark.tests.map((test) => ({ ...test, markdown: tabs(test.markdown), html: tabs(test.html) }));
const examples = [...commonmarkExamples, ...gfmExtensionExamples];

// The HTML as the page holds it, written out again.
function reserialised(html: string): string {
  const element = document.createElement("div");
  element.innerHTML = html;
  return element.innerHTML;
}

// The whole rendering of each example, reserialised, made once.
const wholes = new Map<string, string>();
const whole = (text: string) => wholes.get(text) ?? wholes.set(text, reserialised(renderMarkdown(text))).get(text)!;

// Rendered as the reading view renders its sections; a text in one section is the whole.
function inSections(text: string, cutEverywhere: boolean): string {
  const { sections, references } = cutEverywhere ? splitMarkdownSections(text, 0, 1, PIECE_LIMIT, 1) : splitMarkdownSections(text, 0);
  if (sections.length === 1 && sections[0] === text) return whole(text);
  return sections.map((section) => reserialised(renderMarkdown(section, "", references))).join("");
}

// Rendering some seven hundred examples several times over takes a while on a loaded machine.
const SLOW = 180_000;

describe("the examples of CommonMark and its GitHub extensions", () => {
  it("render in sections cut at every block exactly as whole", () => {
    const differing = examples.filter(({ markdown }) => inSections(markdown, true) !== whole(markdown));
    expect(differing.map(({ section, markdown }) => `${section}: ${JSON.stringify(markdown)}`)).toEqual([]);
  }, SLOW);

  it("render in sections of the real sizes, all in one document, exactly as whole", () => {
    const document = examples.map(({ markdown }) => markdown).join("\n\n");
    expect(inSections(document, false)).toBe(whole(document));
  }, SLOW);

  // Not a check: how far the app's rendering keeps to the examples' own HTML,
  // beside markdown-it with the app's options, each difference put down to
  // the first step of the app's rendering that makes it.
  it("reports how the rendering differs from the examples' HTML", () => {
    const normalised = (html: string) => reserialised(html).replace(/>\s+</g, "><").trim();
    const plain = new MarkdownIt({ html: true });
    const linkified = new MarkdownIt({ html: true, linkify: true });
    const withAppOptions = new MarkdownIt({ html: true, linkify: true, typographer: true });
    const steps: [string, (markdown: string) => string][] = [
      ["markdown-it", (markdown) => plain.render(markdown)],
      ["linkify", (markdown) => linkified.render(markdown)],
      ["typographer", (markdown) => withAppOptions.render(markdown)],
      ["highlight frame", (markdown) => markdownParser.render(markdown, { references: {} })],
      ["sanitiser", whole],
    ];
    for (const [name, set] of [["CommonMark 0.31.2", commonmarkExamples], ["GitHub extensions", gfmExtensionExamples]] as const) {
      const causes = new Map<string, number>();
      let plainPasses = 0;
      for (const example of set) {
        const expected = normalised(example.html);
        const passes = steps.map(([, render]) => normalised(render(example.markdown)) === expected);
        if (passes[2]) plainPasses++;
        const cause = passes.at(-1) ? "" : steps[passes.findIndex((pass, i) => !pass && passes.slice(i).every((later) => !later))][0];
        if (cause) causes.set(cause, (causes.get(cause) ?? 0) + 1);
      }
      const appPasses = set.length - [...causes.values()].reduce((sum, n) => sum + n, 0);
      console.log(
        `${name}: renderMarkdown ${appPasses}/${set.length}, markdown-it with the app's options ${plainPasses}/${set.length};` +
          ` differences by cause: ${[...causes].map(([cause, n]) => `${cause} ${n}`).join(", ")}`,
      );
    }
  }, SLOW);
});
