// Ordinary Markdown (headings, paragraphs, lists, quotes, code, tables) that
// fills 16 A4 pages of a PDF export in the github theme.
export function sixteenPages() {
  const section = (i) => `## Section ${i}

A paragraph with **bold**, *emphasis*, \`inline code\` and a [link](https://example.org/${i}). ${"Lorem ipsum dolor sit amet, consectetur adipiscing elit. ".repeat(3)}

- first item ${i}
- second item with more words in it
  - a nested item

> A quoted remark about section ${i}.

\`\`\`js
function f${i}(x) {
  return x * ${i} + 1;
}
\`\`\`

| a | b | c |
|---|---|---|
| ${i} | two | three |

`;
  let text = "# Sixteen pages\n\n";
  for (let i = 0; i < 30; i++) text += section(i);
  return text;
}
