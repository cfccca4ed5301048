import { describe, expect, it } from "vitest";
import {
  MAX_TREE_DEPTH,
  buildNodes,
  findNode,
  flattenTree,
  renameSelectionEnd,
  toggleFolder,
  type TreeNode,
} from "./tree";
import type { DirectoryListing } from "../platform/nativeApi";

const listing = (...names: string[]): DirectoryListing => ({
  entries: names.map((name) => ({ name: name.replace(/\/$/, ""), is_dir: name.endsWith("/") })),
  truncated: false,
  total: names.length,
});

function harness(root: TreeNode[], listings: Record<string, DirectoryListing | Error>) {
  let tree = root;
  const calls: string[] = [];
  const list = async (path: string) => {
    calls.push(path);
    const answer = listings[path];
    if (!answer || answer instanceof Error) throw "Not a valid directory";
    return answer;
  };
  return {
    calls,
    tree: () => tree,
    toggle: (path: string) => toggleFolder(() => tree, (next) => (tree = next), path, list),
    rows: () => flattenTree(tree).map((n) => `${"  ".repeat(n.depth)}${n.name}`),
  };
}

describe("file tree", () => {
  it("cuts a listing at 500 entries and paths nodes below their parent", () => {
    const many = listing(...Array.from({ length: 620 }, (_, i) => `f${i}.md`));
    const nodes = buildNodes(many.entries, "docs", 1);
    expect(nodes).toHaveLength(500);
    expect(nodes[0]).toMatchObject({ path: "docs/f0.md", depth: 1, expanded: false, loaded: false });
    expect(buildNodes(listing("a.md").entries, "", 0)[0].path).toBe("a.md");
  });

  it("expands, collapses and re-expands without listing again, sharing untouched branches", async () => {
    const h = harness(buildNodes(listing("docs/", "src/", "a.md").entries, "", 0), {
      docs: listing("guide/", "intro.md"),
      "docs/guide": listing("deep.md"),
    });
    await h.toggle("docs");
    await h.toggle("docs/guide");
    expect(h.rows()).toEqual(["docs", "  guide", "    deep.md", "  intro.md", "src", "a.md"]);
    const srcBefore = findNode(h.tree(), "src");
    await h.toggle("docs");
    expect(h.rows()).toEqual(["docs", "src", "a.md"]);
    expect(findNode(h.tree(), "src")).toBe(srcBefore);
    await h.toggle("docs");
    expect(h.rows()).toEqual(["docs", "  guide", "    deep.md", "  intro.md", "src", "a.md"]);
    expect(h.calls).toEqual(["docs", "docs/guide"]);
  });

  it("leaves a folder whose listing fails collapsed and clickable again", async () => {
    const h = harness(buildNodes(listing("locked/").entries, "", 0), {});
    await h.toggle("locked");
    expect(findNode(h.tree(), "locked")).toMatchObject({ expanded: false, loaded: false, loading: false });
    await h.toggle("locked");
    expect(h.calls).toEqual(["locked", "locked"]);
  });

  it("does not expand a folder at the deepest level, an empty folder shows no children", async () => {
    const deep = buildNodes(listing("bottom/").entries, "a", MAX_TREE_DEPTH);
    const h = harness(deep, { "a/bottom": listing("x.md") });
    await h.toggle("a/bottom");
    expect(h.calls).toEqual([]);
    const parent = harness(buildNodes(listing("empty/").entries, "", MAX_TREE_DEPTH - 1), { empty: listing() });
    await parent.toggle("empty");
    expect(findNode(parent.tree(), "empty")).toMatchObject({ expanded: true, loaded: true });
    expect(parent.rows()).toEqual([`${"  ".repeat(MAX_TREE_DEPTH - 1)}empty`]);
  });

  it("finds nothing for a path that is not in the tree", () => {
    const nodes = buildNodes(listing("docs/", "docs.md").entries, "", 0);
    expect(findNode(nodes, "docs.md")?.is_dir).toBe(false);
    expect(findNode(nodes, "docs/missing")).toBeUndefined();
  });

  it.each([
    ["notes.md", 5],
    [".gitignore", 10],
    ["archive.tar.gz", 11],
    ["Makefile", 8],
  ])("renaming %s pre-selects %d characters", (name, end) => {
    expect(renameSelectionEnd(name)).toBe(end);
  });
});
