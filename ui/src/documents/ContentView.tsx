// The content column's view of one document, chosen by its type, with a small
// context menu in reading mode.
import { lazy, Suspense, useCallback, useState, type MouseEvent, type ReactNode } from "react";
import { useI18n } from "../i18n";
import type { ExportFormat } from "./export/exportFormats";
import type { ViewMode } from "../platform/viewMode";
import { ContextMenu, MenuItem, MenuSeparator, type MenuPosition } from "./ContextMenu";
import { formatMarkdown } from "./editor/formatMarkdown";
import { MarkdownView } from "./editor/MarkdownView";
import type { DocumentContent } from "./fileKinds";
import { CodeView } from "./views/CodeView";
import { HtmlView } from "./views/HtmlView";
import { ImageView } from "./views/ImageView";
import { PlainTextView } from "./views/PlainTextView";
import { RenderErrorBoundary } from "./views/RenderErrorBoundary";
import "./documents.css";
import "./readingThemes.css";

const PdfViewer = lazy(() => import("./views/PdfViewer"));
const DocxViewer = lazy(() => import("./views/DocxViewer"));
const ExcelViewer = lazy(() => import("./views/ExcelViewer"));

const EXPORTS: { label: string; format: ExportFormat }[] = [
  { label: "PDF", format: "PDF" },
  { label: "Word", format: "DOCX" },
  { label: "HTML", format: "HTML" },
  { label: "PPT", format: "PPTX" },
];

export interface ContentViewProps {
  content: DocumentContent;
  themeId: string;
  editing: boolean;
  viewMode: ViewMode;
  onEdit: (text: string) => boolean | void;
  onExport?: (format: ExportFormat) => void;
  onToggleEdit?: () => void;
  canExport: boolean;
  canEdit: boolean;
  isReadOnly: boolean;
  currentFilePath: string;
  // An earlier version is shown: it is read-only, offers no editing at all.
  isViewingHistory?: boolean;
  // Opens a file a link in a rendered document names.
  onOpenDocument?: (path: string) => void;
  // A document is being opened: work in the background waits.
  opening?: boolean;
}

function viewOf(props: ContentViewProps): ReactNode {
  const { content, editing, onEdit } = props;
  switch (content.type) {
    case "markdown":
      return (
        <MarkdownView
          text={content.text}
          themeId={props.themeId}
          editing={editing}
          viewMode={props.viewMode}
          onEdit={onEdit}
          currentFilePath={props.currentFilePath}
          onOpenDocument={props.onOpenDocument}
          paused={props.opening}
        />
      );
    case "text":
      return <PlainTextView text={content.text} editing={editing} onEdit={onEdit} />;
    case "code":
      return <CodeView text={content.text} language={content.language} editing={editing} onEdit={onEdit} />;
    case "html":
      return editing ? (
        <CodeView text={content.text} language="html" editing onEdit={onEdit} />
      ) : (
        <HtmlView key={props.currentFilePath} text={content.text} />
      );
    case "image":
      return <ImageView src={content.src} />;
    case "pdf":
      return <PdfViewer src={content.src} data={content.data} />;
    case "docx":
      return <DocxViewer html={content.html} />;
    case "xlsx":
      return <ExcelViewer sheets={content.sheets} />;
  }
}

export function ContentView(props: ContentViewProps) {
  const { t } = useI18n();
  const { content, editing, canEdit, canExport, isReadOnly, onToggleEdit, onExport, onEdit } = props;
  const [menu, setMenu] = useState<MenuPosition | null>(null);
  const closeMenu = useCallback(() => setMenu(null), []);

  const onContextMenu = (event: MouseEvent) => {
    // While editing, the web view's own menu serves the text field.
    if (editing) return;
    event.preventDefault();
    setMenu({ x: event.clientX, y: event.clientY });
  };

  const { isViewingHistory = false } = props;
  const canSwitchToEdit = canEdit && !isReadOnly && !isViewingHistory && onToggleEdit !== undefined;
  return (
    <div className="content-view" onContextMenu={onContextMenu}>
      <RenderErrorBoundary resetKey={content}>
        <Suspense fallback={<div className="viewer-loading">Loading...</div>}>{viewOf(props)}</Suspense>
      </RenderErrorBoundary>
      {menu && (
        <ContextMenu at={menu} onClose={closeMenu}>
          {canSwitchToEdit && <MenuItem label={t("content.switchToEdit")} onSelect={onToggleEdit} />}
          {content.type === "markdown" && !isViewingHistory && (
            <MenuItem label={t("content.formatMd")} onSelect={() => onEdit(formatMarkdown(content.text))} />
          )}
          {(canEdit || canExport) && <MenuSeparator />}
          {canExport &&
            onExport &&
            EXPORTS.map(({ label, format }) => (
              <MenuItem key={format} label={t("content.exportAs", { fmt: label })} onSelect={() => onExport(format)} />
            ))}
        </ContextMenu>
      )}
    </div>
  );
}
