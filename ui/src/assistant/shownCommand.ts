// A command as the user is asked to approve it: every character that would
// not draw as itself is shown as a marker, so nothing that runs can hide in
// the box. Used by the consent dialog and by the chat's card of a shell call.

export interface CommandPiece {
  text: string;
  // Shown in place of characters that would not show by themselves.
  marker: boolean;
}

// Controls, format characters (invisible and direction-changing ones), every
// space separator but the ordinary space, line and paragraph separators,
// the characters fonts draw as nothing (fillers, variation selectors), the
// braille blank, private-use, unassigned and lone surrogate code points.
const HIDDEN = String.raw`[\p{Cc}\p{Cf}\p{Zl}\p{Zp}\p{Co}\p{Cn}\p{Cs}\p{Default_Ignorable_Code_Point}\u2800]|(?! )\p{Zs}`;
// Ordinary spaces in a row beyond this many are shown as one counted marker:
// a long run would push the rest of the line out of sight.
export const SPACES_SHOWN = 3;
// A run of ordinary spaces past SPACES_SHOWN, or a run of one hidden
// character; the regular expression scans natively, a test per character
// would take seconds on a command of megabytes.
const MARKED = new RegExp(String.raw`( {${SPACES_SHOWN + 1},})|(${HIDDEN})\2*`, "gu");
const NAMED: Record<string, string> = { "\n": "\\n", "\t": "\\t", "\r": "\\r", " ": "\\u{0020}" };

const markerOf = (character: string) =>
  NAMED[character] ?? `\\u{${character.codePointAt(0)!.toString(16).toUpperCase().padStart(4, "0")}}`;

// The command cut into plain text and markers. A run of the same hidden
// character is one marker with its count ("\u{2800}×3000"), so the text
// after it stays in view; a line feed (or a run of them) is followed by one
// real line break, so a multi-line command keeps its lines but blank lines
// cannot push a part of it away. With `shownLimit`, the pieces stop once
// they show more than that many characters.
export function commandPieces(command: string, shownLimit = Infinity): CommandPiece[] {
  const pieces: CommandPiece[] = [];
  let shown = 0;
  let plain = "";
  const push = (piece: CommandPiece) => {
    pieces.push(piece);
    shown += piece.text.length;
  };
  let at = 0;
  for (const match of command.matchAll(MARKED)) {
    if (shown > shownLimit) return pieces;
    plain += command.slice(at, match.index);
    if (plain) push({ text: plain, marker: false });
    plain = "";
    const character = match[1] ? " " : match[2];
    const count = match[0].length / character.length;
    push({ text: count > 1 ? `${markerOf(character)}×${count}` : markerOf(character), marker: true });
    at = match.index + match[0].length;
    if (character === "\n" && at < command.length) plain = "\n";
  }
  plain += command.slice(at);
  if (plain) push({ text: plain, marker: false });
  return pieces;
}

// The beginning of the pieces that holds at most `chars` shown characters
// and `lines` lines (a marker is never split), and whether anything was left
// out.
export function headPieces(pieces: CommandPiece[], chars: number, lines: number): { head: CommandPiece[]; cut: boolean } {
  const head: CommandPiece[] = [];
  let charsLeft = chars;
  let breaksLeft = lines - 1;
  for (const piece of pieces) {
    let text = piece.text;
    if (!piece.marker) {
      let end = Math.min(text.length, charsLeft);
      for (let at = text.indexOf("\n"); at >= 0 && at < end; at = text.indexOf("\n", at + 1)) {
        if (breaksLeft-- === 0) end = at;
      }
      if (end < text.length && /[\ud800-\udbff]/.test(text[end - 1] ?? "")) end--;
      text = text.slice(0, end);
    } else if (text.length > charsLeft) {
      text = "";
    }
    if (text) head.push({ text, marker: piece.marker });
    charsLeft -= text.length;
    const shortened = text.length < piece.text.length;
    if (shortened || charsLeft <= 0) return { head, cut: shortened || piece !== pieces[pieces.length - 1] };
  }
  return { head, cut: false };
}
