import { memo, useMemo, type MouseEvent } from "react";
import { answerPieces, textHtml } from "./assistantText";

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

// A block of the answer's text, made into markup only when its text changes:
// while an answer streams in, that is its last block alone.
const TextBlock = memo(function TextBlock({ text }: { text: string }) {
  const html = useMemo(() => textHtml(text), [text]);
  return <div dangerouslySetInnerHTML={{ __html: html }} />;
});

// Markdown-ish answer text: code blocks, bold, inline code and file links.
// The markup comes escaped and sanitised from textHtml.
export function AssistantText({ text, onOpenFile, onHoverLink, onLeaveLink }: AssistantTextProps) {
  const pieces = useMemo(() => answerPieces(text), [text]);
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
      {pieces.map((piece, index) =>
        piece.kind === "code" ? (
          <pre key={index} className="ai-code-block">
            {piece.text}
          </pre>
        ) : (
          <TextBlock key={index} text={piece.text} />
        ),
      )}
    </div>
  );
}
