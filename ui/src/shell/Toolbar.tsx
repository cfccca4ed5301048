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
} from "../platform/icons";
import { breadcrumbOf } from "../platform/paths";
import "./toolbar.css";
import { useEscapeToDismiss } from "../platform/useEscapeToDismiss";
import { canEditState, type DocumentState, type DocumentStore } from "../documents/documentStore";
import type { ExportFormat } from "../documents/export/exportFormats";
import type { FrameStore } from "./frameStore";
import { useFrameState } from "./useFrame";

// The menu's order and the formats' short names.
const EXPORT_MENU: Readonly<Record<ExportFormat, string>> = { PDF: "PDF", DOCX: "Word", HTML: "HTML", PPTX: "PPT" };

// The top bar reads the frame and the document on screen, and acts on both.
export interface ToolbarProps {
  frame: FrameStore;
  doc: DocumentState;
  documents: Pick<DocumentStore, "enterWorkspace" | "showSnapshot" | "openDocument">;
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
  return (
    <button type="button" className={`ctx-menu-item toolbar-dev-item${danger ? " danger" : ""}`} role="menuitem" onClick={onClick}>
      <span className="toolbar-dev-item-icon">{icon}</span>
      <span className="toolbar-dev-item-label">{label}</span>
      {hint && <span className="toolbar-dev-item-hint">{hint}</span>}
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

export function Toolbar({ frame, doc, documents }: ToolbarProps) {
  const { t } = useI18n();
  const { viewMode, devMode, open, exporting } = useFrameState(frame);
  const [exportOpen, setExportOpen] = useState(false);
  const [devMenuOpen, setDevMenuOpen] = useState(false);
  const closeExport = useCallback(() => setExportOpen(false), []);
  const closeDevMenu = useCallback(() => setDevMenuOpen(false), []);
  const exportGroup = useCloseOnOutsidePress(exportOpen, closeExport);
  const devGroup = useCloseOnOutsidePress(devMenuOpen, closeDevMenu);

  const noWorkspace = doc.currentDir === "";
  const needWorkspace = noWorkspace ? t("toolbar.needWorkspace") : undefined;
  const viewTexts = VIEW_MODE_TEXTS[viewMode];
  const devDisabled = noWorkspace && !devMode;
  const isReadOnly = doc.readOnly || !canEditState(doc);

  const devMenuAction = (action: () => void) => () => {
    closeDevMenu();
    action();
  };

  return (
    <header role="toolbar" className="toolbar">
      <div className="toolbar-brand">
        <QuirelMark />
        <span className="toolbar-name">
          Qui<span className="toolbar-name-accent">rel</span>
        </span>
        <span className="toolbar-version">v{APP_VERSION}</span>
      </div>

      <div className="toolbar-divider" />

      <div className="toolbar-path">
        {breadcrumbOf(doc.currentDir).map((crumb) => (
          <span key={crumb.path} className="toolbar-crumb">
            <span className="toolbar-breadcrumb" onClick={() => documents.enterWorkspace(crumb.path)}>
              {crumb.name}
            </span>
            <span className="toolbar-crumb-separator">/</span>
          </span>
        ))}
        {doc.currentFile && (
          <span className="toolbar-file" title={doc.currentFilePath || undefined}>
            {doc.currentFile}
            {doc.hasUnsavedChanges && <span className="toolbar-unsaved"> *</span>}
          </span>
        )}
        {isReadOnly && <span className="toolbar-read-only">{t("toolbar.readOnly")}</span>}
        {doc.activeSnapshotId !== null && (
          <button type="button" className="toolbar-badge" onClick={() => void documents.showSnapshot(null)}>
            {t("toolbar.backToLatest")}
          </button>
        )}
      </div>

      <div className="toolbar-spacer" />

      {(doc.loading || exporting) && <div className="loading-spinner toolbar-spinner" />}

      <ToolbarButton onClick={() => frame.toggle("sidebar")} title={t("toolbar.toggleSidebar")} aria-label={t("toolbar.toggleSidebar")}>
        <SidebarIcon />
      </ToolbarButton>

      <ToolbarButton onClick={frame.actions.openFromPanel} title={t("toolbar.open")}>
        <FolderIcon />
        <span className="btn-label">{t("toolbar.open.label")}</span>
      </ToolbarButton>

      <FileSearchPopover
        currentDir={doc.currentDir}
        onOpenFile={(path) => void documents.openDocument(path)}
        onOpenDir={documents.enterWorkspace}
      />

      <ToolbarButton
        onClick={frame.cycleViewMode}
        active={viewMode !== "preview"}
        disabled={noWorkspace}
        title={needWorkspace ?? t(viewTexts.title)}
        aria-label={t("toolbar.editMode.label")}
      >
        {viewMode === "split" ? <SplitIcon /> : <PencilIcon />}
        <span className="btn-label">{t(viewTexts.label)}</span>
      </ToolbarButton>

      <div ref={exportGroup} className="toolbar-menu-group">
        <ToolbarButton
          accent
          disabled={noWorkspace}
          onClick={() => setExportOpen((shown) => !shown)}
          title={needWorkspace ?? t("toolbar.export")}
          aria-label={t("toolbar.export")}
        >
          <DownloadIcon />
          <span className="btn-label">{t("toolbar.export")}</span>
          <ChevronDownIcon open={exportOpen} />
        </ToolbarButton>
        {exportOpen && (
          <div role="menu" className="toolbar-export-menu">
            {(Object.entries(EXPORT_MENU) as [ExportFormat, string][]).map(([code, name]) => (
              <button
                key={code}
                type="button"
                role="menuitem"
                className="ctx-menu-item toolbar-menu-item"
                onClick={() => {
                  closeExport();
                  frame.exportAs(code);
                }}
              >
                <span className="toolbar-format-code">{code}</span>
                {t("toolbar.exportAs", { fmt: name })}
              </button>
            ))}
          </div>
        )}
      </div>

      <ToolbarButton
        onClick={() => frame.toggle("aiPanel")}
        active={open.aiPanel}
        accent={!open.aiPanel}
        disabled={noWorkspace}
        title={needWorkspace ?? t("toolbar.ai")}
        aria-label={t("toolbar.ai")}
      >
        <SparkleIcon />
        <span className="btn-label">AI</span>
      </ToolbarButton>

      <div ref={devGroup} className="toolbar-menu-group">
        <ToolbarButton
          active={devMode}
          disabled={devDisabled}
          onClick={devMode ? () => setDevMenuOpen((shown) => !shown) : frame.toggleDevMode}
          title={devDisabled ? undefined : t("toolbar.devMode")}
        >
          <CodeIcon />
          <span className="btn-label">Dev</span>
          {devMode && <ChevronDownIcon open={devMenuOpen} />}
        </ToolbarButton>
        {devMenuOpen && devMode && (
          <div role="menu" className="toolbar-dev-menu">
            <DropdownMenuItem
              icon={<TerminalIcon size={13} />}
              label="Terminal"
              hint={`${modKeyLabel}\``}
              onClick={devMenuAction(frame.actions.toggleTerminal)}
            />
            <DropdownMenuItem
              icon={<GitIcon size={13} />}
              label="Git Panel"
              onClick={devMenuAction(() => frame.setOpen("gitPanel", true))}
            />
            <DropdownMenuItem
              icon={<ConsoleIcon size={13} />}
              label="Dev Console"
              hint={`${modKeyLabel}${shiftKeyLabel}L`}
              onClick={devMenuAction(frame.actions.toggleDevConsole)}
            />
            <div className="toolbar-dev-menu-separator" />
            <DropdownMenuItem icon={<ExitIcon size={13} />} label="Exit Dev Mode" danger onClick={devMenuAction(frame.toggleDevMode)} />
          </div>
        )}
      </div>

      <ToolbarButton onClick={frame.actions.openSettings} title={t("toolbar.settings")} aria-label={t("toolbar.settings")}>
        <GearIcon />
      </ToolbarButton>
    </header>
  );
}
