// A text document: preformatted for reading, a plain text area for editing.
import { useEffect, useRef } from "react";
import { FIND_ROOT_ATTRIBUTE } from "../editor/findHighlights";

export interface PlainTextViewProps {
  text: string;
  editing: boolean;
  onEdit: (text: string) => void;
}

export function PlainTextView({ text, editing, onEdit }: PlainTextViewProps) {
  return (
    <div className="view-scroll" {...{ [FIND_ROOT_ATTRIBUTE]: "" }}>
      <div className="text-column">
        {editing ? (
          <EditingArea text={text} onEdit={onEdit} className="plain-editor" />
        ) : (
          <pre className="plain-text">{text}</pre>
        )}
      </div>
    </div>
  );
}

// The editing area of text and code, focused each time editing starts.
export function EditingArea({ text, onEdit, className }: { text: string; onEdit: (text: string) => void; className: string }) {
  const ref = useRef<HTMLTextAreaElement>(null);
  useEffect(() => ref.current?.focus(), []);
  return (
    <textarea
      ref={ref}
      className={className}
      value={text}
      spellCheck={false}
      onChange={(event) => onEdit(event.target.value)}
    />
  );
}
