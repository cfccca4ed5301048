// The renderer's rule for link definitions (the package ships no types for its rule modules).
declare module "markdown-it/lib/rules_block/reference.mjs" {
  import type { RuleBlock } from "markdown-it/lib/parser_block.mjs";
  const reference: RuleBlock;
  export default reference;
}
