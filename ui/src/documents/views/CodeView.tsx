// A code file: highlighted with line numbers for reading, a text area for
// editing. Highlighting runs in a worker; until it answers the plain text shows.
import { useMemo } from "react";
import { EditingArea } from "./PlainTextView";
import { textRows } from "./textRows";
import { useHighlightedLines } from "./useHighlightedLines";
import { VirtualRows } from "./VirtualRows";
import "./virtualRows.css";

export interface CodeViewProps {
  text: string;
  language: string;
  editing: boolean;
  onEdit: (text: string) => void;
}

export function CodeView({ text, language, editing, onEdit }: CodeViewProps) {
  if (editing) {
    return (
      <div className="view-scroll">
        <div className="text-column">
          <EditingArea text={text} onEdit={onEdit} className="code-editor" />
        </div>
      </div>
    );
  }
  return <CodeReading text={text} language={language} />;
}

function CodeReading({ text, language }: { text: string; language: string }) {
  const rows = useMemo(() => textRows(text), [text]);
  const lines = useHighlightedLines(text, language);
  return (
    <VirtualRows
      text={text}
      rows={rows}
      wrap={false}
      rowClassName="code-row"
      numbered
      lineHtml={lines}
      scrollStyle={{ padding: 16 }}
      frame={(drawn) => (
        <>
          <div style={{ display: "flex", justifyContent: "flex-end", marginBottom: 6 }}>
            <span className="code-badge">{language}</span>
          </div>
          <pre className="code-block">
            <code className={`hljs language-${language}`}>{drawn}</code>
          </pre>
        </>
      )}
    />
  );
}
