import { afterEach, describe, expect, it } from "vitest";
import { DEFAULT_DARK, DEFAULT_LIGHT, paletteFor, TERMINAL_COLOR_SCHEMES } from "./colorSchemes";
import { joinChunks, OutputBatcher, WRITE_LIMIT } from "./outputBatcher";
import { closeTab, draggedHeight, initialHeight, makeTab, spansBothColumns, tabLabel } from "./panelState";

afterEach(() => {
  document.documentElement.removeAttribute("data-theme");
  localStorage.clear();
});

describe("colour schemes", () => {
  it("lists the five schemes in order, each with every colour", () => {
    expect(TERMINAL_COLOR_SCHEMES.map((scheme) => scheme.name)).toEqual([
      "Default",
      "Solarized Dark",
      "Nord",
      "Catppuccin",
      "Rosé Pine",
    ]);
    for (const scheme of TERMINAL_COLOR_SCHEMES) {
      expect(Object.keys(scheme.theme)).toHaveLength(20);
      expect(Object.values(scheme.theme).every((colour) => /^(#[0-9a-f]{6}|rgba\([\d.,]+\))$/.test(String(colour)))).toBe(
        true,
      );
    }
    expect(TERMINAL_COLOR_SCHEMES[4].theme.cursor).toBe("#56526e");
    expect(DEFAULT_LIGHT.selectionBackground).toBe("rgba(37,99,235,0.15)");
    expect(DEFAULT_DARK.brightBlue).toBe("#93bbfd");
  });

  it.each([
    ["default", "", DEFAULT_LIGHT],
    ["default", "dark", DEFAULT_DARK],
    ["nord", "", TERMINAL_COLOR_SCHEMES[2].theme],
    ["no-such-scheme", "", DEFAULT_DARK],
  ])("palette of %s with data-theme %j", (schemeId, theme, expected) => {
    document.documentElement.setAttribute("data-theme", theme);
    expect(paletteFor(schemeId)).toBe(expected);
  });
});

describe("output batching", () => {
  it("writes at once when idle, joins what comes during a write, and writes pending chunks before an exit", () => {
    const written: number[][] = [];
    const done: (() => void)[] = [];
    const batcher = new OutputBatcher((bytes, written_) => {
      written.push([...bytes]);
      done.push(written_);
    });
    batcher.push(Uint8Array.of(1, 2));
    expect(written).toEqual([[1, 2]]);
    batcher.push(Uint8Array.of(3));
    batcher.push(Uint8Array.of(4));
    expect(written).toHaveLength(1);
    done.shift()!();
    expect(written).toEqual([[1, 2], [3, 4]]);
    batcher.push(Uint8Array.of(5));
    batcher.flush();
    expect(written).toEqual([[1, 2], [3, 4], [5]]);
    batcher.flush();
    done.shift()!();
    expect(written).toHaveLength(3);
    batcher.cancel();
    batcher.push(Uint8Array.of(6));
    expect(written).toHaveLength(3);
    expect([...joinChunks([Uint8Array.of(9)])]).toEqual([9]);
  });

  it("writes no more than its limit at once, unless one chunk is larger", () => {
    const sizes: number[] = [];
    const done: (() => void)[] = [];
    const batcher = new OutputBatcher((bytes, written) => {
      sizes.push(bytes.length);
      done.push(written);
    });
    const half = WRITE_LIMIT / 2;
    for (const size of [10, half, half, 1, WRITE_LIMIT + 1, 5]) batcher.push(new Uint8Array(size));
    while (done.length > 0) done.shift()!();
    expect(sizes).toEqual([10, WRITE_LIMIT, 1, WRITE_LIMIT + 1, 5]);
  });
});

describe("output chunks given back", () => {
  it("gives a chunk back once it is joined into a write, or once its own write is done", () => {
    const released: number[][] = [];
    const done: (() => void)[] = [];
    const batcher = new OutputBatcher(
      (_bytes, written) => done.push(written),
      (chunk) => released.push([...chunk]),
    );
    batcher.push(Uint8Array.of(1));
    batcher.push(Uint8Array.of(2));
    batcher.push(Uint8Array.of(3));
    // The first write is under way: nothing may be used again yet.
    expect(released).toEqual([]);
    done.shift()!();
    // Two and three were joined into the next write, which no longer reads them.
    expect(released).toEqual([[1], [2], [3]]);
    batcher.push(Uint8Array.of(4));
    batcher.flush();
    expect(released).toHaveLength(3);
    while (done.length > 0) done.shift()!();
    expect(released).toEqual([[1], [2], [3], [4]]);
  });
});

describe("panel state", () => {
  it.each([
    [null, 200],
    ["0", 200],
    ["abc", 200],
    ["50", 100],
    ["350", 350],
    ["9999", 9999],
  ])("stored height %j starts as %d", (stored, height) => {
    expect(initialHeight(stored)).toBe(height);
  });

  it("drags between 100 px and 60 % of the window", () => {
    expect(draggedHeight(200, 500, 450, 1000)).toBe(250);
    expect(draggedHeight(200, 500, 900, 1000)).toBe(100);
    expect(draggedHeight(200, 500, 0, 1000)).toBe(600);
  });

  it.each([
    ["/home/u/notes", undefined, "notes"],
    ["/", undefined, "Terminal"],
    ["C:\\work\\proj\\", "OpenAI", "proj (OpenAI)"],
  ])("labels %s", (cwd, providerName, label) => {
    expect(tabLabel({ ...makeTab(cwd), providerName })).toBe(label);
  });

  it("new tabs take the stored scheme and one pane", () => {
    localStorage.setItem("quirel-terminal-scheme", "nord");
    const tab = makeTab("/w", { name: "P", envVars: [{ key: "K", value: "v" }] });
    expect(tab.schemeId).toBe("nord");
    expect(tab.panes).toHaveLength(1);
    expect(tab.envVars).toEqual([{ key: "K", value: "v" }]);
  });

  it("a last pane at an odd position spans both columns", () => {
    expect([0, 1, 2].map((i) => spansBothColumns(i, 3))).toEqual([false, false, true]);
    expect(spansBothColumns(0, 1)).toBe(true);
    expect(spansBothColumns(1, 2)).toBe(false);
  });

  it("closing the active last tab activates the new last one", () => {
    const tabs = [makeTab("/a"), makeTab("/b"), makeTab("/c")];
    expect(closeTab(tabs, 2, 2)).toEqual({ tabs: tabs.slice(0, 2), active: 1 });
    expect(closeTab(tabs, 0, 1).active).toBe(1);
  });
});
