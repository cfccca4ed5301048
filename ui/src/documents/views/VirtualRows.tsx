// The rows of a text or code view, drawn only where the scrolling area shows
// them (and a screen beyond each edge), so that a file of any size opens at
// once. Rows not yet drawn have an estimated height; a drawn row is measured,
// and the view is kept still while estimates give way to measures. Find in
// document searches the whole text here, since most of it is not in the page.
import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type ReactNode,
  type RefObject,
} from "react";
import { FIND_EVENT, FIND_ROOT_ATTRIBUTE, type FindRequest } from "../editor/findHighlights";
import { CURRENT_HIT_ATTRIBUTE, paintRow, type RowHit } from "./paintRow";
import { RowHeights } from "./rowHeights";
import { findHits, hitsInRow, NO_HITS, rowOf, type Hits, type TextRows } from "./textRows";

export interface VirtualRowsProps {
  text: string;
  rows: TextRows;
  // The scrolling area ("view-scroll", the root that find searches) holds
  // `frame` of the rows: the view's own blocks around them.
  scrollStyle?: CSSProperties;
  frame: (rows: ReactNode) => ReactNode;
  // Long rows wrap (text) or run on sideways (code).
  wrap: boolean;
  rowClassName: string;
  // With line numbers: code rows carry a gutter and take highlighted lines.
  numbered?: boolean;
  lineHtml?: string[] | null;
}

interface Metrics {
  lineHeight: number;
  charsPerRow: number;
}

interface Range {
  first: number;
  last: number;
}

// In a page without layout (tests) every size reads as 0.
const FALLBACK_LINE_HEIGHT = 20;
const FALLBACK_VIEW_HEIGHT = 1000;

function estimatedHeights(rows: TextRows, wrap: boolean, metrics: Metrics): RowHeights {
  const heights = new Float64Array(rows.count);
  for (let r = 0; r < rows.count; r++) {
    const visualRows = wrap ? Math.max(1, Math.ceil((rows.end[r] - rows.start[r]) / metrics.charsPerRow)) : 1;
    heights[r] = visualRows * metrics.lineHeight;
  }
  return new RowHeights(heights);
}

function measureMetrics(box: HTMLElement, probe: HTMLElement): Metrics {
  // The probe is one line of ten characters of the view's monospaced font.
  const size = probe.getBoundingClientRect();
  const lineHeight = size.height || FALLBACK_LINE_HEIGHT;
  const charWidth = size.width / 10;
  const charsPerRow = charWidth > 0 ? Math.max(1, Math.floor(box.clientWidth / charWidth)) : 80;
  return { lineHeight, charsPerRow };
}

export function VirtualRows({ text, rows, scrollStyle, frame, wrap, rowClassName, numbered = false, lineHtml }: VirtualRowsProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const probe = useRef<HTMLDivElement>(null);
  const [metrics, setMetrics] = useState<Metrics>({ lineHeight: FALLBACK_LINE_HEIGHT, charsPerRow: 80 });
  const heights = useMemo(() => estimatedHeights(rows, wrap, metrics), [rows, wrap, metrics]);
  const [range, setRange] = useState<Range>({ first: 0, last: 0 });
  const [find, setFind] = useState<{ hits: Hits; current: number }>({ hits: NO_HITS, current: 0 });
  // The hit to bring into view once it is drawn, and whether to glide there.
  const reveal = useRef<{ hit: number; smooth: boolean } | null>(null);
  // The view was scrolled to its end: it stays there while rows are measured.
  const atEnd = useRef(false);
  // The rows drawn before: only a row the reader has seen is kept in place.
  const drawnBefore = useRef<Range>({ first: 0, last: 0 });

  const rangeNow = useCallback((): Range => {
    const area = scroller.current;
    const rowsBox = box.current;
    if (!area || !rowsBox) return { first: 0, last: 0 };
    const top = rowsBox.getBoundingClientRect().top - area.getBoundingClientRect().top + area.scrollTop;
    const view = area.clientHeight || FALLBACK_VIEW_HEIGHT;
    const y = area.scrollTop - top;
    return { first: heights.rowAt(y - view), last: heights.rowAt(y + 2 * view) + 1 };
  }, [heights]);

  const updateRange = useCallback(() => {
    const next = rangeNow();
    setRange((old) => (old.first === next.first && old.last === next.last ? old : next));
  }, [rangeNow]);

  useLayoutEffect(() => {
    const rowsBox = box.current;
    const probeBox = probe.current;
    if (!rowsBox || !probeBox) return;
    const remeasure = () =>
      setMetrics((old) => {
        const next = measureMetrics(rowsBox, probeBox);
        return old.lineHeight === next.lineHeight && old.charsPerRow === next.charsPerRow ? old : next;
      });
    remeasure();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(remeasure);
    observer?.observe(rowsBox);
    return () => observer?.disconnect();
  }, []);

  useEffect(() => {
    setFind({ hits: NO_HITS, current: 0 });
    reveal.current = null;
  }, [text]);

  useLayoutEffect(updateRange, [updateRange]);

  useEffect(() => {
    const area = scroller.current;
    if (!area) return;
    const onScroll = () => {
      atEnd.current = area.scrollTop > 0 && area.scrollTop + area.clientHeight >= area.scrollHeight - 1;
      updateRange();
    };
    const onFind = (event: Event) => {
      const request = (event as CustomEvent<FindRequest>).detail;
      const hits = request.query.trim() ? findHits(text, request.query) : NO_HITS;
      request.count = hits.from.length;
      setFind((old) =>
        old.hits.from.length === hits.from.length && old.hits.from.every((at, i) => at === hits.from[i])
          ? { hits: old.hits, current: request.current }
          : { hits, current: request.current },
      );
      reveal.current = hits.from.length > 0 ? { hit: request.current, smooth: true } : null;
    };
    area.addEventListener("scroll", onScroll, { passive: true });
    area.addEventListener(FIND_EVENT, onFind);
    return () => {
      area.removeEventListener("scroll", onScroll);
      area.removeEventListener(FIND_EVENT, onFind);
    };
  }, [text, updateRange]);

  // After every drawing: measure the drawn rows, keep the row at the top of
  // the view where it was, then bring a pending find hit into view.
  useLayoutEffect(() => {
    const area = scroller.current;
    const rowsBox = box.current;
    if (!area || !rowsBox) return;
    const top = rowsBox.getBoundingClientRect().top - area.getBoundingClientRect().top + area.scrollTop;
    const anchor = heights.rowAt(area.scrollTop - top);
    // Moving the view would stop a scroll under way (End, a dragged bar): it
    // is moved only to keep a row in place that was drawn before.
    const seen = anchor >= drawnBefore.current.first && anchor < drawnBefore.current.last;
    drawnBefore.current = { first: range.first, last: range.last };
    let shift = 0;
    let changed = false;
    for (const element of Array.from(rowsBox.querySelectorAll<HTMLElement>(":scope > [data-row]"))) {
      const row = Number(element.dataset.row);
      const height = element.getBoundingClientRect().height;
      if (height > 0 && Math.abs(height - heights.height(row)) > 0.01) {
        if (seen && row < anchor) shift += height - heights.height(row);
        heights.set(row, height);
        changed = true;
      }
    }
    if (changed) {
      if (shift && !atEnd.current) area.scrollTop += shift;
      const next = rangeNow();
      setRange({ ...next });
      return;
    }
    if (atEnd.current) area.scrollTop = area.scrollHeight;
    const pending = reveal.current;
    if (!pending) return;
    const mark = rowsBox.querySelector<HTMLElement>(`[${CURRENT_HIT_ATTRIBUTE}]`);
    if (mark) {
      reveal.current = null;
      mark.scrollIntoView({ behavior: pending.smooth ? "smooth" : "auto", block: "center" });
    } else if (pending.smooth) {
      // Not drawn yet: jump to where it is estimated to be, then centre it.
      pending.smooth = false;
      const row = rowOf(rows, find.hits.from[pending.hit] ?? 0);
      area.scrollTop = top + heights.offset(row) - area.clientHeight / 2;
      updateRange();
    } else {
      reveal.current = null;
    }
  });

  const first = Math.min(range.first, rows.count - 1);
  const last = Math.min(Math.max(range.last, first + 1), rows.count);
  const drawn = [];
  for (let r = first; r < last; r++) {
    const hits = hitsInRow(rows, find.hits, r);
    const line = rows.line[r];
    const startsLine = r === 0 || rows.line[r - 1] !== line;
    const endsLine = r === rows.count - 1 || rows.line[r + 1] !== line;
    // A row keeps its line break, so that the page's text and a copy of it
    // are the file's own.
    const lineBreak = endsLine && r < rows.count - 1 ? "\n" : "";
    const html = startsLine && endsLine ? lineHtml?.[line] : undefined;
    drawn.push(
      <Row
        key={r}
        row={r}
        className={rowClassName}
        text={text.slice(rows.start[r], rows.end[r]) + lineBreak}
        html={html === undefined ? undefined : html + lineBreak}
        hits={hits}
        current={hits.some((hit) => hit[2] === find.current) ? find.current : -1}
        gutter={numbered ? (startsLine ? String(line + 1) : "") : undefined}
      />,
    );
  }
  const style = {
    paddingTop: heights.offset(first),
    paddingBottom: heights.total() - heights.offset(last),
    "--gutter-digits": String(rows.lineCount).length,
    "--widest-row": rows.widest,
  };
  return (
    <div ref={scroller} className="view-scroll" style={scrollStyle} {...{ [FIND_ROOT_ATTRIBUTE]: "" }}>
      {frame(
        <div ref={box} className="virtual-rows" style={style}>
          <div ref={probe} className="virtual-rows-probe" aria-hidden="true" />
          {drawn}
        </div>,
      )}
    </div>
  );
}

interface RowProps {
  row: number;
  className: string;
  text: string;
  html: string | undefined;
  hits: RowHit[];
  current: number;
  gutter: string | undefined;
}

const Row = memo(
  function Row({ row, className, text, html, hits, current, gutter }: RowProps) {
    const content = useRef<HTMLElement>(null);
    useLayoutEffect(() => {
      if (content.current) paintRow(content.current, text, html, hits, current);
    }, [text, html, hits, current]);
    if (gutter === undefined) {
      return <div ref={content as RefObject<HTMLDivElement>} className={className} data-row={row} />;
    }
    return (
      <div className={className} data-row={row}>
        <span className="code-gutter" aria-hidden="true">
          {gutter}
        </span>
        <span ref={content as RefObject<HTMLSpanElement>} className="code-line" />
      </div>
    );
  },
  (before, after) =>
    before.row === after.row &&
    before.text === after.text &&
    before.html === after.html &&
    before.current === after.current &&
    before.gutter === after.gutter &&
    before.hits.length === after.hits.length &&
    before.hits.every((hit, i) => hit[0] === after.hits[i][0] && hit[1] === after.hits[i][1]),
);
