// The renderer's own block rules the section reader asks (the package ships no types for its rule modules).
declare module "markdown-it/lib/rules_block/table.mjs" {
  import type { RuleBlock } from "markdown-it/lib/parser_block.mjs";
  const table: RuleBlock;
  export default table;
}
declare module "markdown-it/lib/rules_block/paragraph.mjs" {
  import type { RuleBlock } from "markdown-it/lib/parser_block.mjs";
  const paragraph: RuleBlock;
  export default paragraph;
}
// The CommonMark examples, as their package reads them from its text.
declare module "commonmark-spec" {
  const examples: { tests: { markdown: string; html: string; section: string; number: number }[] };
  export default examples;
}
