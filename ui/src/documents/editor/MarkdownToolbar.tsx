import { type ReactNode, type RefObject, useCallback, useState } from "react";
import { type TranslationKey, useI18n } from "../../i18n";
import { copyFileToDir, pickImageFile } from "../../platform/nativeApi";
import { useEscapeToDismiss } from "../../platform/useEscapeToDismiss";
import { LinkDialog } from "./LinkDialog";
import { documentFolder } from "./pastedImage";
import { TableBuilder } from "./TableBuilder";
import {
  applyEdit,
  type Edit,
  type EditingField,
  type FieldState,
  insertCodeBlock,
  insertHorizontalRule,
  insertImage,
  insertLink,
  insertTable,
  selectionOf,
  toggleHeading,
  toggleLinePrefix,
  toggleWrap,
} from "./textOps";

export interface MarkdownToolbarProps {
  textareaRef: RefObject<EditingField | null>;
  onEdit: (text: string) => boolean | void;
  currentFilePath: string;
}

const HEADING_LEVELS = [1, 2, 3];

// 24-unit line icons, drawn in the text colour.
function Icon({ children }: { children: ReactNode }) {
  return (
    <svg viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round">
      {children}
    </svg>
  );
}

const ICONS = {
  bold: (
    <Icon>
      <path d="M6 4h8a4 4 0 0 1 0 8H6zM6 12h9a4 4 0 0 1 0 8H6z" />
    </Icon>
  ),
  italic: (
    <Icon>
      <path d="M19 4h-9M14 20H5M15 4 9 20" />
    </Icon>
  ),
  strikethrough: (
    <Icon>
      <path d="M16 4H9a3 3 0 0 0-2.83 4M14 12a4 4 0 0 1 0 8H6M4 12h16" />
    </Icon>
  ),
  code: (
    <Icon>
      <path d="m16 18 6-6-6-6M8 6l-6 6 6 6" />
    </Icon>
  ),
  ul: (
    <Icon>
      <path d="M8 6h13M8 12h13M8 18h13M3 6h.01M3 12h.01M3 18h.01" />
    </Icon>
  ),
  ol: (
    <Icon>
      <path d="M10 6h11M10 12h11M10 18h11M4 6h1v4M4 10h2M6 18H4c0-1 2-2 2-3s-1-1.5-2-1" />
    </Icon>
  ),
  quote: (
    <Icon>
      <path d="M3 21c3 0 7-1 7-8V5H3v7h4c0 3-2 5-4 5zM14 21c3 0 7-1 7-8V5h-7v7h4c0 3-2 5-4 5z" />
    </Icon>
  ),
  codeBlock: (
    <Icon>
      <rect x="3" y="3" width="18" height="18" rx="2" />
      <path d="m10 9-3 3 3 3M14 15l3-3-3-3" />
    </Icon>
  ),
  hr: (
    <Icon>
      <path d="M3 12h18" />
    </Icon>
  ),
  link: (
    <Icon>
      <path d="M10 13a5 5 0 0 0 7.54.54l3-3a5 5 0 0 0-7.07-7.07l-1.72 1.71M14 11a5 5 0 0 0-7.54-.54l-3 3a5 5 0 0 0 7.07 7.07l1.71-1.71" />
    </Icon>
  ),
  image: (
    <Icon>
      <rect x="3" y="3" width="18" height="18" rx="2" />
      <circle cx="9" cy="9" r="2" />
      <path d="m21 15-3.09-3.09a2 2 0 0 0-2.82 0L6 21" />
    </Icon>
  ),
  table: (
    <Icon>
      <rect x="3" y="3" width="18" height="18" rx="2" />
      <path d="M3 9h18M3 15h18M12 3v18" />
    </Icon>
  ),
  chevron: (
    <Icon>
      <path d="m6 9 6 6 6-6" />
    </Icon>
  ),
};

interface ButtonProps {
  label: TranslationKey;
  onClick: () => void;
  className?: string;
  children: ReactNode;
}

function ToolbarButton({ label, onClick, className, children }: ButtonProps) {
  const { t } = useI18n();
  return (
    <button
      type="button"
      className={className ? `md-toolbar-btn ${className}` : "md-toolbar-btn"}
      title={t(label)}
      aria-label={t(label)}
      // Keeps the focus, and so the visible selection, in the editing area.
      onMouseDown={(event) => event.preventDefault()}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

const Separator = () => <div className="md-toolbar-sep" />;

export function MarkdownToolbar({ textareaRef, onEdit, currentFilePath }: MarkdownToolbarProps) {
  const { t } = useI18n();
  const [headingOpen, setHeadingOpen] = useState(false);
  const [tableOpen, setTableOpen] = useState(false);
  const [linkOpen, setLinkOpen] = useState(false);
  const [linkText, setLinkText] = useState("");

  const run = (operation: (field: FieldState) => Edit) => {
    const field = textareaRef.current;
    if (field) applyEdit(field, operation(field), onEdit);
  };

  const closeHeading = useCallback(() => setHeadingOpen(false), []);
  useEscapeToDismiss(headingOpen, closeHeading);
  const closeTable = useCallback(() => setTableOpen(false), []);
  const closeLink = useCallback(() => setLinkOpen(false), []);

  const toggleLinkDialog = () => {
    const field = textareaRef.current;
    if (!field) return;
    setLinkText(selectionOf(field).text);
    setLinkOpen((open) => !open);
  };

  const chooseImage = async () => {
    const field = textareaRef.current;
    if (!field) return;
    if (!currentFilePath) {
      window.alert(t("mdToolbar.saveFirst"));
      return;
    }
    try {
      const chosen = await pickImageFile();
      if (!chosen) return;
      const name = await copyFileToDir(chosen, documentFolder(currentFilePath));
      run((current) => insertImage(current, name));
    } catch (error) {
      console.error("Image insert failed:", error);
    }
  };

  return (
    <div className="md-toolbar">
      <div className="md-toolbar-group">
        <ToolbarButton label="mdToolbar.bold" onClick={() => run((f) => toggleWrap(f, "**"))}>
          {ICONS.bold}
        </ToolbarButton>
        <ToolbarButton label="mdToolbar.italic" onClick={() => run((f) => toggleWrap(f, "*"))}>
          {ICONS.italic}
        </ToolbarButton>
        <ToolbarButton label="mdToolbar.strikethrough" onClick={() => run((f) => toggleWrap(f, "~~"))}>
          {ICONS.strikethrough}
        </ToolbarButton>
        <ToolbarButton label="mdToolbar.code" onClick={() => run((f) => toggleWrap(f, "`"))}>
          {ICONS.code}
        </ToolbarButton>
      </div>
      <Separator />
      <div className="md-toolbar-group">
        <div className="md-toolbar-anchor">
          <ToolbarButton
            label="mdToolbar.heading"
            className="md-toolbar-heading"
            onClick={() => setHeadingOpen((open) => !open)}
          >
            H{ICONS.chevron}
          </ToolbarButton>
          {headingOpen && (
            <div className="md-toolbar-dropdown">
              {HEADING_LEVELS.map((level) => (
                <button
                  key={level}
                  type="button"
                  className="md-toolbar-dropdown-item"
                  style={{ fontSize: `${16 - 1.5 * level}px` }}
                  onMouseDown={(event) => event.preventDefault()}
                  onClick={() => {
                    run((f) => toggleHeading(f, level));
                    setHeadingOpen(false);
                  }}
                >
                  {"#".repeat(level)} Heading {level}
                </button>
              ))}
            </div>
          )}
        </div>
      </div>
      <Separator />
      <div className="md-toolbar-group">
        <ToolbarButton label="mdToolbar.ul" onClick={() => run((f) => toggleLinePrefix(f, "- "))}>
          {ICONS.ul}
        </ToolbarButton>
        <ToolbarButton label="mdToolbar.ol" onClick={() => run((f) => toggleLinePrefix(f, "1. "))}>
          {ICONS.ol}
        </ToolbarButton>
        <ToolbarButton label="mdToolbar.quote" onClick={() => run((f) => toggleLinePrefix(f, "> "))}>
          {ICONS.quote}
        </ToolbarButton>
      </div>
      <Separator />
      <div className="md-toolbar-group">
        <ToolbarButton label="mdToolbar.codeBlock" onClick={() => run(insertCodeBlock)}>
          {ICONS.codeBlock}
        </ToolbarButton>
        <ToolbarButton label="mdToolbar.hr" onClick={() => run(insertHorizontalRule)}>
          {ICONS.hr}
        </ToolbarButton>
      </div>
      <Separator />
      <div className="md-toolbar-group">
        <div className="md-toolbar-anchor">
          <ToolbarButton label="mdToolbar.link" onClick={toggleLinkDialog}>
            {ICONS.link}
          </ToolbarButton>
          {linkOpen && (
            <LinkDialog
              initialText={linkText}
              onClose={closeLink}
              onInsert={(url, text) => {
                run((f) => insertLink(f, text, url));
                setLinkOpen(false);
              }}
            />
          )}
        </div>
        <ToolbarButton label="mdToolbar.image" onClick={chooseImage}>
          {ICONS.image}
        </ToolbarButton>
        <div className="md-toolbar-anchor">
          <ToolbarButton label="mdToolbar.table" onClick={() => setTableOpen((open) => !open)}>
            {ICONS.table}
          </ToolbarButton>
          {tableOpen && (
            <TableBuilder
              onClose={closeTable}
              onInsert={(rows, columns) => run((f) => insertTable(f, rows, columns))}
            />
          )}
        </div>
      </div>
    </div>
  );
}
