// A text document: preformatted for reading, a plain text area for editing.
import { useEffect, useMemo, useRef } from "react";
import { FIND_ROOT_ATTRIBUTE } from "../editor/findHighlights";
import { textRows } from "./textRows";
import { VirtualRows } from "./VirtualRows";
import "./virtualRows.css";

export interface PlainTextViewProps {
  text: string;
  editing: boolean;
  onEdit: (text: string) => void;
}

export function PlainTextView({ text, editing, onEdit }: PlainTextViewProps) {
  if (editing) {
    return (
      <div className="view-scroll" {...{ [FIND_ROOT_ATTRIBUTE]: "" }}>
        <div className="text-column">
          <EditingArea text={text} onEdit={onEdit} className="plain-editor" />
        </div>
      </div>
    );
  }
  return <PlainReading text={text} />;
}

function PlainReading({ text }: { text: string }) {
  const rows = useMemo(() => textRows(text), [text]);
  return (
    <VirtualRows
      text={text}
      rows={rows}
      wrap
      rowClassName="text-row"
      frame={(drawn) => (
        <div className="text-column">
          <pre className="plain-text">{drawn}</pre>
        </div>
      )}
    />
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
