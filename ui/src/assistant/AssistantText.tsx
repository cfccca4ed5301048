import { memo, useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { answerPieces, TEXT_BLOCK_CHARS, textHtmlOfBlocks, type AnswerPiece } from "./assistantText";
import { NearView } from "./nearView";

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

interface TextBlockProps {
  text: string;
  html: string | undefined;
  // Set for the blocks of a long answer that arrived behind a newer one: they
  // stay empty placeholders until they come near the view.
  nearView: NearView | null;
}

// A placeholder's height: about as many lines as a narrow panel needs.
const placeholderHeight = (text: string) => `${Math.ceil(text.length / 50) * 1.6}em`;

const TextBlock = memo(function TextBlock({ text, html, nearView }: TextBlockProps) {
  const element = useRef<HTMLDivElement>(null);
  const [unseen, setUnseen] = useState(nearView !== null);
  useEffect(() => {
    const shown = element.current;
    if (!unseen || !nearView || !shown) return;
    nearView.watch(shown, () => setUnseen(false));
    return () => nearView.forget(shown);
  }, [unseen, nearView]);
  if (unseen) return <div ref={element} style={{ height: placeholderHeight(text) }} />;
  return html === undefined ? <div>{text}</div> : <div dangerouslySetInnerHTML={{ __html: html }} />;
});

// One watcher for the blocks of a long answer, made when the answer first
// needs it and stopped with the answer.
function useNearView(long: boolean): NearView | null {
  const watcher = useRef<NearView | null>(null);
  if (long && watcher.current === null && typeof IntersectionObserver !== "undefined") watcher.current = new NearView();
  useEffect(() => () => watcher.current?.stop(), []);
  return watcher.current;
}

// Markdown-ish answer text: code blocks, bold, inline code and file links.
// The markup comes escaped and sanitised from textHtmlOfBlocks.
export function AssistantText({ text, onOpenFile, onHoverLink, onLeaveLink }: AssistantTextProps) {
  const pieces = useMemo(() => answerPieces(text), [text]);
  const { markup } = useBlockMarkup(pieces);
  const long = text.length > TEXT_BLOCK_CHARS;
  const nearView = useNearView(long);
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
    <div className={long ? "ai-text ai-text-long" : "ai-text"} onClick={onClick} onMouseOver={onMouseOver} onMouseOut={onMouseOut}>
      {pieces.map((piece, index) =>
        piece.kind === "code" ? (
          <pre key={index} className="ai-code-block">
            {piece.text}
          </pre>
        ) : (
          <TextBlock key={index} text={piece.text} html={markup[index]} nearView={index < pieces.length - 1 ? nearView : null} />
        ),
      )}
    </div>
  );
}
