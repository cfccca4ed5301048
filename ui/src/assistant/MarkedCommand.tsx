import { memo, useMemo, useState, type ReactNode } from "react";
import { commandPieces, headPieces, type CommandPiece } from "./shownCommand";
import { COLLAPSED_CHARS, lineCount } from "./toolCards";

// Boxed markers cost the page a layout box each (about a third of a
// millisecond in WebKit): past this many, markers are shown in the same
// notation in the surrounding text, so a command of many thousands of them
// still draws within a frame or two.
export const BOXED_MARKERS = 200;

export function MarkedPieces({ pieces }: { pieces: CommandPiece[] }) {
  const children: ReactNode[] = [];
  let text = "";
  let boxed = 0;
  pieces.forEach((piece, index) => {
    if (!piece.marker || boxed >= BOXED_MARKERS) {
      text += piece.text;
      return;
    }
    if (text) children.push(text);
    text = "";
    boxed++;
    children.push(
      <span key={index} className="shell-confirm-marker">
        {piece.text}
      </span>,
    );
  });
  if (text) children.push(text);
  return <>{children}</>;
}

// The most of a command the consent dialog lays out: a longer one would hold
// the page for seconds, and cannot be read before it is approved anyway.
export const SHOWN_COMMAND_CHARS = 20_000;

// A command with every character that would not draw as itself shown as a
// marker (see shownCommand.ts), up to SHOWN_COMMAND_CHARS shown characters;
// `whole` says whether all of it is shown.
export function markedCommand(command: string): { pieces: CommandPiece[]; whole: boolean } {
  const { head, cut } = headPieces(commandPieces(command, SHOWN_COMMAND_CHARS), SHOWN_COMMAND_CHARS, Infinity);
  return { pieces: head, whole: !cut };
}

// A shell call's card: the marked command, its first lines until expanded
// as the other cards' collapsible blocks do, counted in what is shown.
export const ShellCommandBlock = memo(function ShellCommandBlock({ command, lines }: { command: string; lines: number }) {
  const [expanded, setExpanded] = useState(false);
  const pieces = useMemo(() => markedCommand(command).pieces, [command]);
  const whole = useMemo(() => !headPieces(pieces, COLLAPSED_CHARS, lines + 2).cut, [pieces, lines]);
  const head = useMemo(() => headPieces(pieces, COLLAPSED_CHARS, lines).head, [pieces, lines]);
  if (whole) {
    return (
      <pre className="ai-tool-body">
        <MarkedPieces pieces={pieces} />
      </pre>
    );
  }
  return (
    <div>
      <pre className="ai-tool-body">
        <MarkedPieces pieces={expanded ? pieces : head} />
        {!expanded && "\n..."}
      </pre>
      <button type="button" className="ai-tool-toggle" onClick={() => setExpanded(!expanded)}>
        {expanded ? "▲ Collapse" : `▼ Show all (${lineCount(command)} lines)`}
      </button>
    </div>
  );
});
