// The file tree's nodes: built from listings, toggled by path, flattened into
// the rows of the virtual list. Every change makes new records along the path
// and shares the untouched branches.

import type { DirectoryListing, FileEntry } from "../platform/nativeApi";

export interface TreeNode {
  name: string;
  path: string;
  is_dir: boolean;
  depth: number;
  expanded: boolean;
  loaded: boolean;
  loading: boolean;
  children: TreeNode[];
}

export const MAX_TREE_DEPTH = 8;
export const MAX_DIR_ENTRIES = 500;
export const TREE_ROW_HEIGHT = 30;
export const TREE_INDENT = 16;

export function buildNodes(entries: FileEntry[], parentPath: string, depth: number): TreeNode[] {
  return entries.slice(0, MAX_DIR_ENTRIES).map((entry) => ({
    name: entry.name,
    path: parentPath ? `${parentPath}/${entry.name}` : entry.name,
    is_dir: entry.is_dir,
    depth,
    expanded: false,
    loaded: false,
    loading: false,
    children: [],
  }));
}

export function canExpand(node: TreeNode): boolean {
  return node.is_dir && node.depth < MAX_TREE_DEPTH;
}

export function findNode(nodes: TreeNode[], path: string): TreeNode | undefined {
  for (const node of nodes) {
    if (node.path === path) return node;
    if (node.is_dir && path.startsWith(node.path + "/")) return findNode(node.children, path);
  }
  return undefined;
}

// The tree with the node at `path` replaced by `change(node)`.
export function updateNode(nodes: TreeNode[], path: string, change: (node: TreeNode) => TreeNode): TreeNode[] {
  let changed = false;
  const next = nodes.map((node) => {
    if (node.path === path) {
      changed = true;
      return change(node);
    }
    if (node.is_dir && path.startsWith(node.path + "/")) {
      const children = updateNode(node.children, path, change);
      if (children === node.children) return node;
      changed = true;
      return { ...node, children };
    }
    return node;
  });
  return changed ? next : nodes;
}

// The visible rows: depth first, children of expanded folders after them.
export function flattenTree(nodes: TreeNode[], rows: TreeNode[] = []): TreeNode[] {
  for (const node of nodes) {
    rows.push(node);
    if (node.is_dir && node.expanded && node.children.length > 0) flattenTree(node.children, rows);
  }
  return rows;
}

export type ListFolder = (relativePath: string) => Promise<DirectoryListing>;

// What a click on a folder does: collapse, re-expand a loaded folder, or list
// it. `apply` receives each new tree; a failed listing only clears `loading`.
export async function toggleFolder(
  current: () => TreeNode[],
  apply: (nodes: TreeNode[]) => void,
  path: string,
  list: ListFolder,
): Promise<void> {
  const node = findNode(current(), path);
  if (!node || !canExpand(node)) return;
  if (node.expanded) {
    apply(updateNode(current(), path, (n) => ({ ...n, expanded: false })));
    return;
  }
  if (node.loaded) {
    apply(updateNode(current(), path, (n) => ({ ...n, expanded: true })));
    return;
  }
  apply(updateNode(current(), path, (n) => ({ ...n, loading: true })));
  try {
    const listing = await list(path);
    apply(
      updateNode(current(), path, (n) => ({
        ...n,
        children: buildNodes(listing.entries, n.path, n.depth + 1),
        loaded: true,
        loading: false,
        expanded: true,
      })),
    );
  } catch {
    apply(updateNode(current(), path, (n) => ({ ...n, loading: false })));
  }
}

// The part of a name that renaming pre-selects: up to the last "." when that
// lies after the first character, else all of it.
export function renameSelectionEnd(name: string): number {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? dot : name.length;
}
