import { memo, useMemo, useState } from "react";
import { commandPieces, headPieces, type CommandPiece } from "./shownCommand";
import { COLLAPSED_CHARS, lineCount } from "./toolCards";

function Pieces({ pieces }: { pieces: CommandPiece[] }) {
  return (
    <>
      {pieces.map((piece, index) =>
        piece.marker ? (
          <span key={index} className="shell-confirm-marker">
            {piece.text}
          </span>
        ) : (
          piece.text
        ),
      )}
    </>
  );
}

// A command with every character that would not draw as itself shown as a
// marker (see shownCommand.ts).
export function MarkedCommand({ command }: { command: string }) {
  return <Pieces pieces={useMemo(() => commandPieces(command), [command])} />;
}

// A shell call's card: the marked command, its first lines until expanded
// as the other cards' collapsible blocks do, counted in what is shown.
export const ShellCommandBlock = memo(function ShellCommandBlock({ command, lines }: { command: string; lines: number }) {
  const [expanded, setExpanded] = useState(false);
  const pieces = useMemo(() => commandPieces(command), [command]);
  const whole = useMemo(() => !headPieces(pieces, COLLAPSED_CHARS, lines + 2).cut, [pieces, lines]);
  const head = useMemo(() => headPieces(pieces, COLLAPSED_CHARS, lines).head, [pieces, lines]);
  if (whole) {
    return (
      <pre className="ai-tool-body">
        <Pieces pieces={pieces} />
      </pre>
    );
  }
  return (
    <div>
      <pre className="ai-tool-body">
        <Pieces pieces={expanded ? pieces : head} />
        {!expanded && "\n..."}
      </pre>
      <button type="button" className="ai-tool-toggle" onClick={() => setExpanded(!expanded)}>
        {expanded ? "▲ Collapse" : `▼ Show all (${lineCount(command)} lines)`}
      </button>
    </div>
  );
});
