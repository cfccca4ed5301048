import { useMemo, type MouseEvent } from "react";
import { renderAssistantText } from "./assistantText";

export interface FileLinkTarget {
  path: string;
  line: number;
  rect: DOMRect;
}

interface AssistantTextProps {
  text: string;
  onOpenFile: (path: string, line?: number) => void;
  onHoverLink: (target: FileLinkTarget) => void;
  onLeaveLink: () => void;
}

function linkAt(event: MouseEvent): FileLinkTarget | null {
  const link = (event.target as Element).closest?.("a.ai-file-link");
  if (!(link instanceof HTMLElement)) return null;
  return { path: link.dataset.path ?? "", line: Number(link.dataset.line ?? 0), rect: link.getBoundingClientRect() };
}

// Markdown-ish answer text: code blocks, bold, inline code and file links.
// The markup comes escaped and sanitised from renderAssistantText.
export function AssistantText({ text, onOpenFile, onHoverLink, onLeaveLink }: AssistantTextProps) {
  const segments = useMemo(() => renderAssistantText(text), [text]);
  const onClick = (event: MouseEvent) => {
    const target = linkAt(event);
    if (!target) return;
    event.preventDefault();
    onOpenFile(target.path, target.line > 0 ? target.line : undefined);
  };
  const onMouseOver = (event: MouseEvent) => {
    const target = linkAt(event);
    if (target && target.line > 0) onHoverLink(target);
  };
  const onMouseOut = (event: MouseEvent) => {
    if (linkAt(event)) onLeaveLink();
  };
  return (
    <div className="ai-text" onClick={onClick} onMouseOver={onMouseOver} onMouseOut={onMouseOut}>
      {segments.map((segment, index) =>
        segment.kind === "code" ? (
          <pre key={index} className="ai-code-block">
            {segment.text}
          </pre>
        ) : (
          <span key={index} dangerouslySetInnerHTML={{ __html: segment.html }} />
        ),
      )}
    </div>
  );
}
