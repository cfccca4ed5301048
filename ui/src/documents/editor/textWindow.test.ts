import { describe, expect, it } from "vitest";
import { applyChange, changeBetween, EditHistory, LineMetrics } from "./textWindow";

describe("LineMetrics", () => {
  // Rows are estimated at 4 characters each.
  const metrics = new LineMetrics("ab\n\nabcdefghij\nxyz", 4);

  it("finds the line of an offset and where lines start and end", () => {
    expect(metrics.lineCount).toBe(4);
    expect([0, 2, 3, 4, 14, 15, 18].map((offset) => metrics.lineAt(offset))).toEqual([0, 0, 1, 2, 2, 3, 3]);
    expect([metrics.lineStart(2), metrics.lineEnd(2)]).toEqual([4, 14]);
    expect(metrics.lineEnd(3)).toBe(18);
  });

  it("reads again only the lines replaced, as a reading of the whole text would", () => {
    const text = "one\ntwo three four\n\nfive\nsix";
    // Lines 1 to 3 become three others, longer and shorter.
    const edited = text.replace("two three four\n\nfive", "2\n3 and four and\n5");
    for (const [first, last] of [[1, 3], [0, 4]]) {
      const before = new LineMetrics(text, 4);
      const end = before.lineEnd(last) + edited.length - text.length;
      const updated = before.withLines(edited.length, edited.slice(before.lineStart(first), end), first, last);
      const whole = new LineMetrics(edited, 4);
      expect(updated.lineCount).toBe(whole.lineCount);
      for (let line = 0; line <= whole.lineCount; line++) {
        expect([updated.lineStart(line), updated.rowsBefore(line)]).toEqual([whole.lineStart(line), whole.rowsBefore(line)]);
      }
    }
  });

  it("counts wrapped rows, an empty line taking one", () => {
    expect([0, 1, 2, 3, 4].map((line) => metrics.rowsBefore(line))).toEqual([0, 1, 2, 5, 6]);
    expect(metrics.totalRows).toBe(6);
    expect([0, 1.5, 2, 4.9, 5, 9].map((row) => metrics.lineAtRow(row))).toEqual([0, 1, 2, 2, 3, 3]);
  });
});

describe("changeBetween", () => {
  it.each([
    ["abc", "abXc", { at: 2, removed: "", inserted: "X" }],
    ["abc", "ac", { at: 1, removed: "b", inserted: "" }],
    ["aaaa", "aaaaa", { at: 4, removed: "", inserted: "a" }],
    ["hello world", "hello there world", { at: 6, removed: "", inserted: "there " }],
    ["x", "", { at: 0, removed: "x", inserted: "" }],
  ])("%j to %j", (before, after, change) => {
    expect(changeBetween(before, after)).toEqual(change);
    expect(applyChange(before, change)).toBe(after);
  });

  it("finds a change deep inside a long text, at the offset given", () => {
    const long = "line of text\n".repeat(20_000);
    const edited = long.slice(0, 123_457) + "typed" + long.slice(123_460);
    const change = changeBetween(long, edited, 10)!;
    expect(change).toEqual({ at: 123_467, removed: long.slice(123_457, 123_460), inserted: "typed" });
    expect(changeBetween(long, long)).toBeNull();
  });
});

describe("EditHistory", () => {
  const caret = (at: number) => ({ start: at, end: at });

  it("takes back a run of typed keys at once, then what came before it", () => {
    const history = new EditHistory();
    let text = "";
    const type = (at: number, inserted: string) => {
      const change = { at, removed: "", inserted };
      history.record(change, caret(at));
      text = applyChange(text, change);
    };
    type(0, "a");
    type(1, "\n");
    for (const [i, key] of [..."bcd"].entries()) type(2 + i, key);
    const undo = history.undo()!;
    expect(undo.selection).toEqual(caret(2));
    text = applyChange(text, undo.change);
    expect(text).toBe("a\n");
    text = applyChange(text, history.undo()!.change);
    text = applyChange(text, history.undo()!.change);
    expect(text).toBe("");
    expect(history.undo()).toBeNull();
    text = applyChange(text, history.redo()!.change);
    expect(text).toBe("a");
  });

  it("joins Backspaces, keeps sealed runs apart and forgets redo on a new edit", () => {
    const history = new EditHistory();
    let text = "abcdef";
    const edit = (at: number, removed: string, inserted: string) => {
      history.record({ at, removed, inserted }, caret(at + removed.length));
      text = applyChange(text, { at, removed, inserted });
    };
    edit(5, "f", "");
    edit(4, "e", "");
    history.seal();
    edit(3, "d", "");
    expect(text).toBe("abc");
    text = applyChange(text, history.undo()!.change);
    expect(text).toBe("abcd");
    text = applyChange(text, history.undo()!.change);
    expect(text).toBe("abcdef");
    edit(6, "", "!");
    expect(history.redo()).toBeNull();
  });
});
