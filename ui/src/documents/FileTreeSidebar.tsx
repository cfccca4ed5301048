// The workspace tree of the left sidebar: lazily listed, virtualised, with
// inline renaming and a context menu. It only shows and asks; the main window
// lists the root and carries out the operations.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { List, type RowComponentProps } from "react-window";
import { useI18n } from "../i18n";
import { listDirectory, type FileEntry } from "../platform/nativeApi";
import { ContextMenu, MenuItem, MenuSeparator, type MenuPosition } from "./ContextMenu";
import { fileKindOf } from "./fileKinds";
import { ChevronRightIcon, FileIcon, FolderIcon, PageIcon, SpinnerIcon } from "./icons";
import {
  TREE_INDENT,
  TREE_ROW_HEIGHT,
  buildNodes,
  canExpand,
  flattenTree,
  renameSelectionEnd,
  toggleFolder,
  type TreeNode,
} from "./tree";
import "./documents.css";

interface GitFacts {
  isGitRepo: boolean;
  gitBranch: string;
  gitChangedCount: number;
}

export interface FileTreeSidebarProps extends GitFacts {
  open: boolean;
  currentFilePath: string;
  files: FileEntry[];
  currentDir: string;
  onSelectFile: (path: string) => void;
  onNewFile: () => void;
  onNewFolder: () => void;
  onRename: (path: string, newName: string) => void;
  onDelete: (path: string) => void;
  onCopyPath: (path: string) => void;
  onOpenGitPanel?: () => void;
  onSwitchDir: (path: string) => void;
}

interface RowProps {
  rows: TreeNode[];
  currentDir: string;
  currentFilePath: string;
  renaming: string | null;
  renameValue: string;
  onRenameValue: (value: string) => void;
  onRenameEnd: (confirm: boolean) => void;
  onActivate: (node: TreeNode) => void;
  onSwitchDir: (node: TreeNode) => void;
  onMenu: (event: MouseEvent, node: TreeNode) => void;
}

function RenameInput({ node, value, onChange, onEnd }: {
  node: TreeNode;
  value: string;
  onChange: (value: string) => void;
  onEnd: (confirm: boolean) => void;
}) {
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const field = ref.current;
    if (!field) return;
    field.focus();
    field.setSelectionRange(0, renameSelectionEnd(node.name));
  }, [node.name]);
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.nativeEvent.isComposing) return;
    if (event.key === "Enter") onEnd(true);
    else if (event.key === "Escape") {
      event.preventDefault();
      onEnd(false);
    }
  };
  return (
    <input
      ref={ref}
      className="rename-input"
      value={value}
      onChange={(event) => onChange(event.target.value)}
      onKeyDown={onKeyDown}
      onBlur={() => onEnd(true)}
      onClick={(event) => event.stopPropagation()}
      onDoubleClick={(event) => event.stopPropagation()}
    />
  );
}

function TreeRow({ index, style, ariaAttributes, ...props }: RowComponentProps<RowProps>) {
  const node = props.rows[index];
  const fullPath = `${props.currentDir}/${node.path}`;
  const isCurrent = !node.is_dir && fullPath === props.currentFilePath;
  const isRenaming = props.renaming === node.path;
  const nameStyle = isCurrent
    ? { color: "var(--color-accent)", fontWeight: 500, background: "var(--accent-subtle)", borderRadius: 3, padding: "0 4px" }
    : { color: node.is_dir ? "var(--text-3)" : "var(--text-2)", fontWeight: 400 };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Enter" || event.nativeEvent.isComposing || isRenaming || event.target !== event.currentTarget) return;
    props.onActivate(node);
  };

  return (
    <div
      {...ariaAttributes}
      style={{ ...style, paddingLeft: 10 + TREE_INDENT * node.depth }}
      className="sidebar-item"
      role="button"
      tabIndex={0}
      aria-current={isCurrent ? "page" : undefined}
      data-path={node.path}
      onClick={(event) => event.button === 0 && !isRenaming && props.onActivate(node)}
      onDoubleClick={() => !isRenaming && node.is_dir && props.onSwitchDir(node)}
      onKeyDown={onKeyDown}
      onContextMenu={(event) => props.onMenu(event, node)}
    >
      {node.is_dir && canExpand(node) ? (
        <span className="tree-chevron" style={{ transform: node.expanded ? "rotate(90deg)" : undefined }}>
          <ChevronRightIcon size={12} />
        </span>
      ) : (
        <span style={{ width: 12, flexShrink: 0 }} />
      )}
      {node.is_dir ? (
        node.loading ? (
          <SpinnerIcon size={16} style={{ opacity: 0.6 }} />
        ) : (
          <FolderIcon size={16} style={{ opacity: 0.6 }} />
        )
      ) : (
        <FileIcon kind={fileKindOf(node.name)} size={16} style={{ opacity: isCurrent ? 1 : 0.6 }} />
      )}
      {isRenaming ? (
        <RenameInput node={node} value={props.renameValue} onChange={props.onRenameValue} onEnd={props.onRenameEnd} />
      ) : (
        <span className="tree-name" style={nameStyle}>
          {node.is_dir ? `${node.name}/` : node.name}
        </span>
      )}
    </div>
  );
}

export function FileTreeSidebar(props: FileTreeSidebarProps) {
  const { t } = useI18n();
  const { files, currentDir, currentFilePath } = props;
  const [tree, setTree] = useState<TreeNode[]>(() => buildNodes(files, "", 0));
  const treeRef = useRef(tree);
  // The menu keeps the repository facts it opened with: a row that came in
  // while it was open would move the items under the pointer.
  const [menu, setMenu] = useState<{ at: MenuPosition; node: TreeNode | null; git: GitFacts } | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [renameValue, setRenameValue] = useState("");
  const [height, setHeight] = useState(400);
  const listArea = useRef<HTMLDivElement>(null);

  const applyTree = useCallback((next: TreeNode[]) => {
    treeRef.current = next;
    setTree(next);
  }, []);

  // Each new root listing shows every folder collapsed again.
  useLayoutEffect(() => applyTree(buildNodes(files, "", 0)), [files, applyTree]);

  const hasListArea = files.length > 0;
  useEffect(() => {
    const area = listArea.current;
    if (!area) return;
    const observer = new ResizeObserver(([entry]) => setHeight(entry.contentRect.height));
    observer.observe(area);
    return () => observer.disconnect();
  }, [hasListArea]);

  const latest = useRef(props);
  latest.current = props;

  const onActivate = useCallback(
    (node: TreeNode) => {
      if (node.is_dir) {
        const dir = latest.current.currentDir;
        void toggleFolder(() => treeRef.current, applyTree, node.path, (path) => listDirectory(`${dir}/${path}`));
      } else if (latest.current.currentDir) {
        latest.current.onSelectFile(`${latest.current.currentDir}/${node.path}`);
      }
    },
    [applyTree],
  );

  // The field may also lose the focus as it goes away after Enter or Escape;
  // only the first end counts.
  const renamingRef = useRef<string | null>(null);
  const startRename = (node: TreeNode) => {
    renamingRef.current = node.path;
    setRenaming(node.path);
    setRenameValue(node.name);
  };
  const onRenameEnd = useCallback(
    (confirm: boolean) => {
      const path = renamingRef.current;
      if (path === null) return;
      renamingRef.current = null;
      setRenaming(null);
      const name = path.slice(path.lastIndexOf("/") + 1);
      const value = renameValue.trim();
      if (confirm && value && value !== name) latest.current.onRename(path, value);
    },
    [renameValue],
  );

  const openMenu = useCallback((event: MouseEvent, node: TreeNode | null) => {
    event.preventDefault();
    event.stopPropagation();
    const { isGitRepo, gitBranch, gitChangedCount } = latest.current;
    setMenu({ at: { x: event.clientX, y: event.clientY }, node, git: { isGitRepo, gitBranch, gitChangedCount } });
  }, []);
  const closeMenu = useCallback(() => setMenu(null), []);

  const onSwitchDir = useCallback(
    (node: TreeNode) => latest.current.onSwitchDir(`${latest.current.currentDir}/${node.path}`),
    [],
  );

  // A tree of 100,000 entries is flattened once per change of the tree, and
  // the rows keep their props (so their rendering) while the main window
  // re-renders for other reasons.
  const rows = useMemo(() => flattenTree(tree), [tree]);
  const rowProps = useMemo<RowProps>(
    () => ({
      rows,
      currentDir,
      currentFilePath,
      renaming,
      renameValue,
      onRenameValue: setRenameValue,
      onRenameEnd,
      onActivate,
      onSwitchDir,
      onMenu: openMenu,
    }),
    [rows, currentDir, currentFilePath, renaming, renameValue, onRenameEnd, onActivate, onSwitchDir, openMenu],
  );

  const menuNode = menu?.node ?? null;
  return (
    <nav
      aria-label={t("sidebar.fileBrowser")}
      className="file-tree"
      style={{ padding: props.open ? "12px 0" : 0, opacity: props.open ? 1 : 0 }}
      onContextMenu={(event) => openMenu(event, null)}
    >
      <div className="file-tree-header">{t("sidebar.files")}</div>
      {hasListArea ? (
        <div ref={listArea} className="file-tree-list">
          <List
            rowComponent={TreeRow}
            rowCount={rows.length}
            rowHeight={TREE_ROW_HEIGHT}
            rowProps={rowProps}
            overscanCount={10}
            style={{ height }}
          />
        </div>
      ) : (
        <div className="file-tree-empty">
          <PageIcon size={32} style={{ opacity: 0.4 }} />
          <div>{t("sidebar.empty")}</div>
        </div>
      )}
      {menu && (
        <ContextMenu at={menu.at} onClose={closeMenu}>
          <MenuItem label={t("ctx.newFile")} onSelect={props.onNewFile} />
          <MenuItem label={t("ctx.newFolder")} onSelect={props.onNewFolder} />
          {menuNode && (
            <>
              <MenuSeparator />
              <MenuItem
                label={t("ctx.rename")}
                onSelect={() => startRename(menuNode)}
              />
              <MenuItem label={t("ctx.moveToTrash")} danger onSelect={() => props.onDelete(menuNode.path)} />
            </>
          )}
          <MenuSeparator />
          {menu.git.isGitRepo && (
            <div className="ctx-menu-info">
              {`⎇ ${menu.git.gitBranch || "unknown"}`}
              {menu.git.gitChangedCount > 0 && ` · ${t("ctx.changes", { n: menu.git.gitChangedCount })}`}
            </div>
          )}
          {props.onOpenGitPanel && <MenuItem label={t("ctx.gitOps")} onSelect={props.onOpenGitPanel} />}
          <MenuSeparator />
          <MenuItem label={t("ctx.copyPath")} onSelect={() => props.onCopyPath(menuNode?.path ?? "")} />
        </ContextMenu>
      )}
    </nav>
  );
}
