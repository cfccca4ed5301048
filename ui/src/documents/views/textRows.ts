// The rows a text view draws: one a line, and a line longer than
// MAX_ROW_CHARS cut into several, so that no single row is too long to lay
// out. Offsets are UTF-16 positions in the text.
export const MAX_ROW_CHARS = 10_000;

export interface TextRows {
  count: number;
  lineCount: number;
  // Row r is text.slice(start[r], end[r]); line[r] is its line, from 0.
  start: Int32Array;
  end: Int32Array;
  line: Int32Array;
  // The most characters in one row.
  widest: number;
}

// Never cut between the two halves of a surrogate pair.
function cutAt(text: string, at: number): number {
  const code = text.charCodeAt(at);
  return code >= 0xdc00 && code <= 0xdfff ? at - 1 : at;
}

function eachRow(text: string, visit: (start: number, end: number, line: number) => void): void {
  let line = 0;
  for (let from = 0; ; line++) {
    const newline = text.indexOf("\n", from);
    const to = newline === -1 ? text.length : newline;
    let at = from;
    do {
      const cut = to - at > MAX_ROW_CHARS ? cutAt(text, at + MAX_ROW_CHARS) : to;
      visit(at, cut, line);
      at = cut;
    } while (at < to);
    if (newline === -1) return;
    from = newline + 1;
  }
}

export function textRows(text: string): TextRows {
  let count = 0;
  eachRow(text, () => count++);
  const rows: TextRows = {
    count,
    lineCount: 0,
    start: new Int32Array(count),
    end: new Int32Array(count),
    line: new Int32Array(count),
    widest: 0,
  };
  let r = 0;
  eachRow(text, (start, end, line) => {
    rows.start[r] = start;
    rows.end[r] = end;
    rows.line[r] = line;
    rows.widest = Math.max(rows.widest, end - start);
    r++;
  });
  rows.lineCount = rows.line[count - 1] + 1;
  return rows;
}

// The row that holds the text position `offset`.
export function rowOf(rows: TextRows, offset: number): number {
  let low = 0;
  let high = rows.count - 1;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (rows.start[mid] <= offset) low = mid;
    else high = mid - 1;
  }
  return low;
}

// Every case-insensitive, non-overlapping occurrence of the query in the
// text, in order: hit i spans [from[i], to[i]).
export interface Hits {
  from: Int32Array;
  to: Int32Array;
}

export const NO_HITS: Hits = { from: new Int32Array(0), to: new Int32Array(0) };

export function findHits(text: string, query: string): Hits {
  if (!query) return NO_HITS;
  const pattern = new RegExp(query.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"), "gi");
  const from: number[] = [];
  const to: number[] = [];
  for (let match = pattern.exec(text); match; match = pattern.exec(text)) {
    from.push(match.index);
    to.push(match.index + match[0].length);
  }
  return { from: Int32Array.from(from), to: Int32Array.from(to) };
}

// The hits that fall in row r, as ranges within the row: [from, to, index].
export function hitsInRow(rows: TextRows, hits: Hits, r: number): [number, number, number][] {
  const rowStart = rows.start[r];
  const rowEnd = rows.end[r];
  let low = 0;
  let high = hits.to.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (hits.to[mid] <= rowStart) low = mid + 1;
    else high = mid;
  }
  const found: [number, number, number][] = [];
  for (let i = low; i < hits.from.length && hits.from[i] < rowEnd; i++) {
    found.push([Math.max(hits.from[i], rowStart) - rowStart, Math.min(hits.to[i], rowEnd) - rowStart, i]);
  }
  return found;
}
