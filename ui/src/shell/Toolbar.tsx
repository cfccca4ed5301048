import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { FileSearchPopover } from "../documents/FileSearchPopover";
import { useI18n } from "../i18n";
import { modKeyLabel, shiftKeyLabel } from "../i18n/platform";
import { APP_VERSION } from "./about";
import {
  ChevronDownIcon,
  CodeIcon,
  ConsoleIcon,
  DownloadIcon,
  ExitIcon,
  FolderIcon,
  GearIcon,
  GitIcon,
  PencilIcon,
  QuirelMark,
  SidebarIcon,
  SparkleIcon,
  SplitIcon,
  TerminalIcon,
} from "./icons";
import { breadcrumbOf } from "./paths";
import "./toolbar.css";
import { useEscapeToDismiss } from "./useEscapeToDismiss";
import type { ViewMode } from "./viewMode";

export type ExportFormat = "PDF" | "DOCX" | "HTML" | "PPTX";

const EXPORT_FORMATS: { code: ExportFormat; name: string }[] = [
  { code: "PDF", name: "PDF" },
  { code: "DOCX", name: "Word" },
  { code: "HTML", name: "HTML" },
  { code: "PPTX", name: "PPT" },
];

export interface ToolbarProps {
  onToggleSidebar: () => void;
  currentFile: string;
  currentDir: string;
  currentFilePath: string;
  onExport: (format: ExportFormat) => void;
  onNavigateDir: (dir: string) => void;
  isViewingHistory: boolean;
  onBackToLatest: () => void;
  isEditing: boolean;
  viewMode: ViewMode;
  onToggleEdit: () => void;
  hasUnsavedChanges: boolean;
  onOpenFile: () => void;
  onOpenFilePath: (path: string) => void;
  isReadOnly: boolean;
  loading: boolean;
  devMode: boolean;
  onToggleDevMode: () => void;
  onToggleTerminal?: () => void;
  onOpenGitPanel?: () => void;
  onToggleDevConsole: () => void;
  onToggleAI?: () => void;
  aiPanelOpen: boolean;
  onOpenSettings?: () => void;
}

interface ToolbarButtonProps {
  children: ReactNode;
  onClick?: () => void;
  accent?: boolean;
  active?: boolean;
  disabled?: boolean;
  title?: string;
  "aria-label"?: string;
}

function ToolbarButton({ children, onClick, accent, active, disabled, title, ...rest }: ToolbarButtonProps) {
  const variant = accent ? " toolbar-btn-accent" : active ? " toolbar-btn-active" : "";
  return (
    <button
      type="button"
      className={`toolbar-btn${variant}`}
      onClick={disabled ? undefined : onClick}
      disabled={disabled}
      title={title}
      aria-label={rest["aria-label"]}
    >
      {children}
    </button>
  );
}

interface DropdownMenuItemProps {
  icon: ReactNode;
  label: string;
  hint?: string;
  onClick: () => void;
  danger?: boolean;
}

function DropdownMenuItem({ icon, label, hint, onClick, danger }: DropdownMenuItemProps) {
  const colour = danger ? "var(--red, #ef4444)" : undefined;
  return (
    <button
      type="button"
      className="ctx-menu-item"
      role="menuitem"
      onClick={onClick}
      style={{ gap: 8, fontSize: 12, padding: "7px 12px", color: colour }}
    >
      <span style={{ display: "inline-flex", color: colour ?? "var(--text-3)" }}>{icon}</span>
      <span style={{ flex: 1 }}>{label}</span>
      {hint && (
        <span style={{ fontSize: 10, color: "var(--text-3)", fontFamily: "'JetBrains Mono', monospace" }}>{hint}</span>
      )}
    </button>
  );
}

// Closes a menu on a mouse-down outside its group (button and menu) and on Escape.
function useCloseOnOutsidePress(open: boolean, close: () => void) {
  const group = useRef<HTMLDivElement>(null);
  useEscapeToDismiss(open, close);
  useEffect(() => {
    if (!open) return;
    const onMouseDown = (event: MouseEvent) => {
      if (!group.current?.contains(event.target as Node)) close();
    };
    document.addEventListener("mousedown", onMouseDown);
    return () => document.removeEventListener("mousedown", onMouseDown);
  }, [open, close]);
  return group;
}

const VIEW_MODE_TEXTS = {
  preview: { label: "toolbar.edit", title: "toolbar.editMode" },
  edit: { label: "toolbar.split", title: "toolbar.splitView" },
  split: { label: "toolbar.read", title: "toolbar.previewMode" },
} as const;

export function Toolbar(props: ToolbarProps) {
  const { t } = useI18n();
  const [exportOpen, setExportOpen] = useState(false);
  const [devMenuOpen, setDevMenuOpen] = useState(false);
  const closeExport = useCallback(() => setExportOpen(false), []);
  const closeDevMenu = useCallback(() => setDevMenuOpen(false), []);
  const exportGroup = useCloseOnOutsidePress(exportOpen, closeExport);
  const devGroup = useCloseOnOutsidePress(devMenuOpen, closeDevMenu);

  const noWorkspace = props.currentDir === "";
  const needWorkspace = noWorkspace ? t("toolbar.needWorkspace") : undefined;
  const viewTexts = VIEW_MODE_TEXTS[props.viewMode];
  const devDisabled = noWorkspace && !props.devMode;

  const devMenuAction = (action: () => void) => () => {
    closeDevMenu();
    action();
  };

  return (
    <header
      role="toolbar"
      className="toolbar"
      style={{
        position: "fixed",
        top: 0,
        left: 0,
        right: 0,
        height: 52,
        zIndex: 50,
        display: "flex",
        alignItems: "center",
        gap: 8,
        padding: "0 16px",
        background: "var(--toolbar-bg)",
        backdropFilter: "blur(20px) saturate(1.8)",
        WebkitBackdropFilter: "blur(20px) saturate(1.8)",
        borderBottom: "1px solid var(--border-s)",
      }}
    >
      <div style={{ display: "flex", alignItems: "center", gap: 8, userSelect: "none" }}>
        <QuirelMark />
        <span
          style={{
            fontFamily: "'Crimson Pro', serif",
            fontSize: 17,
            fontWeight: 600,
            letterSpacing: "-0.02em",
            color: "var(--text)",
          }}
        >
          Qui<span style={{ color: "var(--color-accent)" }}>rel</span>
        </span>
        <span className="toolbar-version" style={{ fontSize: 10, color: "var(--text-3)" }}>
          v{APP_VERSION}
        </span>
      </div>

      <div style={{ width: 1, height: 20, margin: "0 8px", background: "var(--border)" }} />

      <div
        className="toolbar-path"
        style={{ display: "flex", alignItems: "center", gap: 4, minWidth: 0, fontSize: 13, color: "var(--text-2)" }}
      >
        {breadcrumbOf(props.currentDir).map((crumb) => (
          <span key={crumb.path} className="toolbar-crumb" style={{ display: "inline-flex", gap: 4, whiteSpace: "nowrap" }}>
            <span className="toolbar-breadcrumb" onClick={() => props.onNavigateDir(crumb.path)}>
              {crumb.name}
            </span>
            <span style={{ opacity: 0.4 }}>/</span>
          </span>
        ))}
        {props.currentFile && (
          <span
            title={props.currentFilePath || undefined}
            style={{ fontWeight: 500, color: "var(--text)", overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}
          >
            {props.currentFile}
            {props.hasUnsavedChanges && <span style={{ color: "var(--color-accent)" }}> *</span>}
          </span>
        )}
        {props.isReadOnly && (
          <span
            style={{
              fontSize: 10,
              padding: "1px 6px",
              borderRadius: 4,
              color: "var(--text-3)",
              background: "var(--sidebar-bg)",
            }}
          >
            {t("toolbar.readOnly")}
          </span>
        )}
        {props.isViewingHistory && (
          <button
            type="button"
            className="toolbar-badge"
            onClick={props.onBackToLatest}
            style={{
              fontSize: 11,
              fontWeight: 500,
              padding: "2px 8px",
              borderRadius: 4,
              border: "none",
              color: "#fff",
              background: "var(--color-accent)",
              cursor: "pointer",
            }}
          >
            {t("toolbar.backToLatest")}
          </button>
        )}
      </div>

      <div className="toolbar-spacer" style={{ flex: 1 }} />

      {props.loading && <div className="loading-spinner" style={{ width: 16, height: 16, borderWidth: 2 }} />}

      <ToolbarButton onClick={props.onToggleSidebar} title={t("toolbar.toggleSidebar")} aria-label={t("toolbar.toggleSidebar")}>
        <SidebarIcon />
      </ToolbarButton>

      <ToolbarButton onClick={props.onOpenFile} title={t("toolbar.open")}>
        <FolderIcon />
        <span className="btn-label">{t("toolbar.open.label")}</span>
      </ToolbarButton>

      <FileSearchPopover currentDir={props.currentDir} onOpenFile={props.onOpenFilePath} onOpenDir={props.onNavigateDir} />

      <ToolbarButton
        onClick={props.onToggleEdit}
        active={props.isEditing}
        disabled={noWorkspace}
        title={needWorkspace ?? t(viewTexts.title)}
        aria-label={t("toolbar.editMode.label")}
      >
        {props.viewMode === "split" ? <SplitIcon /> : <PencilIcon />}
        <span className="btn-label">{t(viewTexts.label)}</span>
      </ToolbarButton>

      <div ref={exportGroup} style={{ position: "relative" }}>
        <ToolbarButton
          accent
          disabled={noWorkspace}
          onClick={() => setExportOpen((open) => !open)}
          title={needWorkspace ?? t("toolbar.export")}
          aria-label={t("toolbar.export")}
        >
          <DownloadIcon />
          <span className="btn-label">{t("toolbar.export")}</span>
          <ChevronDownIcon open={exportOpen} />
        </ToolbarButton>
        {exportOpen && (
          <div
            role="menu"
            style={{
              position: "absolute",
              top: "calc(100% + 6px)",
              right: 0,
              minWidth: 200,
              padding: 6,
              zIndex: 50,
              borderRadius: 10,
              background: "var(--surface)",
              border: "1px solid var(--border)",
              boxShadow: "var(--shadow-lg)",
            }}
          >
            {EXPORT_FORMATS.map(({ code, name }) => (
              <button
                key={code}
                type="button"
                role="menuitem"
                className="toolbar-menu-item"
                onClick={() => {
                  closeExport();
                  props.onExport(code);
                }}
                style={{
                  display: "flex",
                  alignItems: "center",
                  gap: 10,
                  width: "100%",
                  padding: "8px 12px",
                  fontSize: 13,
                  fontFamily: "inherit",
                  color: "var(--text)",
                  background: "transparent",
                  border: "none",
                  borderRadius: 6,
                  cursor: "pointer",
                  textAlign: "left",
                }}
              >
                <span
                  style={{
                    fontSize: 10,
                    fontWeight: 600,
                    fontFamily: "'JetBrains Mono', monospace",
                    padding: "1px 5px",
                    borderRadius: 4,
                    color: "var(--text-3)",
                    background: "var(--sidebar-bg)",
                  }}
                >
                  {code}
                </span>
                {t("toolbar.exportAs", { fmt: name })}
              </button>
            ))}
          </div>
        )}
      </div>

      {props.onToggleAI && (
        <ToolbarButton
          onClick={props.onToggleAI}
          active={props.aiPanelOpen}
          accent={!props.aiPanelOpen}
          disabled={noWorkspace}
          title={needWorkspace ?? t("toolbar.ai")}
          aria-label={t("toolbar.ai")}
        >
          <SparkleIcon />
          <span className="btn-label">AI</span>
        </ToolbarButton>
      )}

      <div ref={devGroup} style={{ position: "relative" }}>
        <ToolbarButton
          active={props.devMode}
          disabled={devDisabled}
          onClick={props.devMode ? () => setDevMenuOpen((open) => !open) : props.onToggleDevMode}
          title={devDisabled ? undefined : t("toolbar.devMode")}
        >
          <CodeIcon />
          <span className="btn-label">Dev</span>
          {props.devMode && <ChevronDownIcon open={devMenuOpen} />}
        </ToolbarButton>
        {devMenuOpen && props.devMode && (
          <div
            role="menu"
            style={{
              position: "absolute",
              top: "calc(100% + 6px)",
              right: 0,
              minWidth: 190,
              padding: "4px 0",
              zIndex: 200,
              borderRadius: 8,
              background: "var(--bg)",
              border: "1px solid var(--border-s)",
              boxShadow: "0 4px 16px rgba(0,0,0,.12)",
            }}
          >
            {props.onToggleTerminal && (
              <DropdownMenuItem
                icon={<TerminalIcon size={13} />}
                label="Terminal"
                hint={`${modKeyLabel}\``}
                onClick={devMenuAction(props.onToggleTerminal)}
              />
            )}
            {props.onOpenGitPanel && (
              <DropdownMenuItem icon={<GitIcon size={13} />} label="Git Panel" onClick={devMenuAction(props.onOpenGitPanel)} />
            )}
            <DropdownMenuItem
              icon={<ConsoleIcon size={13} />}
              label="Dev Console"
              hint={`${modKeyLabel}${shiftKeyLabel}L`}
              onClick={devMenuAction(props.onToggleDevConsole)}
            />
            <div style={{ height: 1, margin: "4px 0", background: "var(--border-s)" }} />
            <DropdownMenuItem
              icon={<ExitIcon size={13} />}
              label="Exit Dev Mode"
              danger
              onClick={devMenuAction(props.onToggleDevMode)}
            />
          </div>
        )}
      </div>

      {props.onOpenSettings && (
        <ToolbarButton onClick={props.onOpenSettings} title={t("toolbar.settings")} aria-label={t("toolbar.settings")}>
          <GearIcon />
        </ToolbarButton>
      )}
    </header>
  );
}
