// The "Format Markdown" clean-up of the reading view's context menu. It works
// line by line and knows nothing of code fences: every line gets the rules.

const HEADING_TOUCHING_TEXT = /^(#{1,6})([^ #])/;
// A "*" that a later "*" on the line closes opens emphasis, not a list item.
const LIST_MARKER_TOUCHING_TEXT = /^(\s*(?:-|\*(?![^*]*\*)))([^ \-*])/;
const HEADING = /^#{1,6} /;

const isBlank = (line: string) => line.trim() === "";

export function formatMarkdown(text: string): string {
  const output: string[] = [];
  for (const raw of text.split("\n")) {
    const line = raw
      .replaceAll("\t", "    ")
      .trimEnd()
      .replace(HEADING_TOUCHING_TEXT, "$1 $2")
      .replace(LIST_MARKER_TOUCHING_TEXT, "$1 $2");
    const previous = output.at(-1);
    if (isBlank(line)) {
      if (previous !== undefined && isBlank(previous)) continue;
    } else if (HEADING.test(line) && previous !== undefined && !isBlank(previous)) {
      output.push("");
    }
    output.push(line);
  }
  const joined = output.join("\n");
  return joined.endsWith("\n") ? joined : joined + "\n";
}
