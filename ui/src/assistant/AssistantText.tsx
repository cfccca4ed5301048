import { memo, useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { answerPieces, TEXT_BLOCK_CHARS, textHtmlOfBlocks, type AnswerPiece } from "./assistantText";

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

// Markup is made for at most this many characters of new text a render,
// newest first; older blocks show as plain text for a frame or a few.
const MARKUP_CHARS_PER_RENDER = 64 * 1024;

// The markup of each text piece, or undefined while it waits its turn. Each
// block is made into markup once: while an answer streams in, only its last
// block is new.
function useBlockMarkup(pieces: readonly AnswerPiece[]): { markup: (string | undefined)[]; waiting: boolean } {
  const made = useRef(new Map<string, string>());
  const [round, nextRound] = useState(0);
  const result = useMemo(() => {
    const texts = new Set(pieces.flatMap((piece) => (piece.kind === "text" ? [piece.text] : [])));
    const due: string[] = [];
    let room = MARKUP_CHARS_PER_RENDER;
    for (const text of [...texts].reverse()) {
      if (room <= 0) break;
      if (made.current.has(text)) continue;
      due.push(text);
      room -= text.length;
    }
    textHtmlOfBlocks(due).forEach((html, index) => made.current.set(due[index], html));
    for (const text of made.current.keys()) if (!texts.has(text)) made.current.delete(text);
    return {
      markup: pieces.map((piece) => (piece.kind === "text" ? made.current.get(piece.text) : undefined)),
      waiting: made.current.size < texts.size,
    };
    // A new round makes the next share of the waiting blocks.
  }, [pieces, round]);
  useEffect(() => {
    if (!result.waiting) return;
    const frame = requestAnimationFrame(() => nextRound((n) => n + 1));
    return () => cancelAnimationFrame(frame);
  }, [result]);
  return result;
}

const TextBlock = memo(function TextBlock({ text, html }: { text: string; html: string | undefined }) {
  return html === undefined ? <div>{text}</div> : <div dangerouslySetInnerHTML={{ __html: html }} />;
});

// Markdown-ish answer text: code blocks, bold, inline code and file links.
// The markup comes escaped and sanitised from textHtmlOfBlocks.
export function AssistantText({ text, onOpenFile, onHoverLink, onLeaveLink }: AssistantTextProps) {
  const pieces = useMemo(() => answerPieces(text), [text]);
  const { markup } = useBlockMarkup(pieces);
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
    <div className={text.length > TEXT_BLOCK_CHARS ? "ai-text ai-text-long" : "ai-text"} onClick={onClick} onMouseOver={onMouseOver} onMouseOut={onMouseOut}>
      {pieces.map((piece, index) =>
        piece.kind === "code" ? (
          <pre key={index} className="ai-code-block">
            {piece.text}
          </pre>
        ) : (
          <TextBlock key={index} text={piece.text} html={markup[index]} />
        ),
      )}
    </div>
  );
}
