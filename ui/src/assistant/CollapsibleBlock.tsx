import { memo, useMemo, useState } from "react";
import { collapsedLines, lineCount } from "./toolCards";

// A tool card's text: long texts show their first lines (and at most
// COLLAPSED_CHARS characters) until expanded.
export const CollapsibleBlock = memo(function CollapsibleBlock({ text, lines }: { text: string; lines: number }) {
  const [expanded, setExpanded] = useState(false);
  const collapsed = useMemo(() => collapsedLines(text, lines), [text, lines]);
  if (collapsed === null) return <pre className="ai-tool-body">{text}</pre>;
  return (
    <div>
      <pre className="ai-tool-body">{expanded ? text : collapsed.join("\n")}</pre>
      <button type="button" className="ai-tool-toggle" onClick={() => setExpanded(!expanded)}>
        {expanded ? "▲ Collapse" : `▼ Show all (${lineCount(text)} lines)`}
      </button>
    </div>
  );
});
