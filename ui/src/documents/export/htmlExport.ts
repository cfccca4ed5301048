// The stand-alone HTML page: the rendered document with the reading theme's
// rules copied from the page's own style sheets (fonts are not embedded) and
// its local images inside it, so that the page is one file that can move.
import { escapeHtml } from "../../platform/html";
import { renderMarkdown } from "../renderMarkdown";
import { chooseSavePath, documentPathOf } from "./exportFormats";
import { withLocalImagesInlined } from "./inlineImages";
import { writeBytesFile } from "./writeBytesFile";

const LIGHT_VARIABLES =
  ":root{--bg:#f8f8f7;--surface:#fff;--text:#1c1917;--text-2:#78716c;--text-3:#a8a29e;--border:#e7e5e4;--border-s:#ececea;--sidebar-bg:#f2f1ef;--color-accent:#2563eb;}";
const DARK_VARIABLES =
  '[data-theme="dark"] { --bg:#1a1918;--surface:#242220;--text:#e7e5e4;--text-2:#a8a29e;--text-3:#78716c;--border:#3a3836;--border-s:#2e2c2a;--sidebar-bg:#1f1e1c;--color-accent:#60a5fa; }';
const BODY_RULE =
  'body{margin:0;padding:40px;background:var(--bg);color:var(--text);font-family:-apple-system,BlinkMacSystemFont,"Segoe UI",sans-serif;}';
const CONTENT_RULE = ".content{max-width:820px;margin:0 auto;}";

// The rules of the loaded style sheets that style the theme or the code
// highlighter; a sheet whose rules cannot be read is skipped.
export function collectThemeCss(themeId: string): string {
  const themeClass = `.theme-${themeId}`;
  const kept: string[] = [];
  for (const sheet of Array.from(document.styleSheets)) {
    let rules: CSSRuleList;
    try {
      rules = sheet.cssRules;
    } catch {
      continue;
    }
    for (const rule of Array.from(rules)) {
      if (rule.cssText.includes(themeClass) || rule.cssText.includes(".hljs")) kept.push(rule.cssText);
    }
  }
  return kept.join("\n");
}

// `body` is the rendered document (by default the text rendered without a
// document folder).
export function buildHtmlDocument(text: string, themeId: string, fileName: string, body = renderMarkdown(text)): string {
  const dark = themeId === "dark";
  return [
    "<!DOCTYPE html>",
    dark ? '<html lang="zh-CN" data-theme="dark">' : '<html lang="zh-CN">',
    "<head>",
    '<meta charset="UTF-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1.0">',
    `<title>${escapeHtml(fileName)}</title>`,
    "<style>",
    LIGHT_VARIABLES,
    dark ? DARK_VARIABLES : "",
    BODY_RULE,
    CONTENT_RULE,
    collectThemeCss(themeId),
    "</style>",
    "</head>",
    "<body>",
    '<div class="content">',
    `<article class="md-body theme-${themeId}">${body}</article>`,
    "</div>",
    "</body>",
    "</html>",
  ].join("\n");
}

export async function exportHtml(text: string, themeId: string, fileName: string, defaultPath: string): Promise<void> {
  const path = await chooseSavePath("HTML", defaultPath);
  const body = await withLocalImagesInlined(renderMarkdown(text), documentPathOf(defaultPath));
  await writeBytesFile(path, new TextEncoder().encode(buildHtmlDocument(text, themeId, fileName, body)));
}
