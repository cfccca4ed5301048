import { describe, expect, it } from "vitest";
import { afterStaging, failureText, nextSelectedRemote, splitByStage, statusColor } from "./gitPanelState";

const remote = (name: string) => ({ name, url: `https://example.test/${name}.git` });

describe("git panel rules", () => {
  it.each([
    ["M", "#ca8a04"],
    ["A", "#16a34a"],
    ["D", "#dc2626"],
    ["?", "#9ca3af"],
    ["R", "#2563eb"],
    ["U", "var(--text-3)"],
    ["C", "var(--text-3)"],
  ])("colours the letter %s", (letter, colour) => expect(statusColor(letter)).toBe(colour));

  it("keeps git's order within each section", () => {
    const files = [
      { path: "b.md", status: "M", staged: true },
      { path: "b.md", status: "M", staged: false },
      { path: "a.md", status: "?", staged: false },
      { path: "c.md", status: "A", staged: true },
    ];
    expect(splitByStage(files)).toEqual({ staged: [files[0], files[3]], unstaged: [files[1], files[2]] });
  });

  it.each([
    ["keeps a remote still listed", [remote("a"), remote("b")], "b", "b"],
    ["takes the first when the chosen one went", [remote("a"), remote("b")], "gone", "a"],
    ["takes the first when none was chosen", [remote("a")], "", "a"],
    ["keeps the choice with no remotes", [], "b", "b"],
  ])("%s", (_, remotes, selected, expected) => expect(nextSelectedRemote(remotes, selected)).toBe(expected));

  it.each([
    ["a text, even empty", "", ""],
    ["a host error", "fatal: no upstream", "fatal: no upstream"],
    ["anything else", new Error("x"), "Commit failed"],
  ])("shows %s", (_, error, shown) => expect(failureText(error, "Commit failed")).toBe(shown));

  const entry = (path: string, status: string, staged: boolean) => ({ path, status, staged });
  it.each([
    ["stages a change", [entry("b", "M", false)], true, [entry("b", "M", true)]],
    ["stages a new file as added", [entry("b", "?", false)], true, [entry("b", "A", true)]],
    ["stages a deletion", [entry("b", "D", false)], true, [entry("b", "D", true)]],
    ["stages the rest of an added file", [entry("b", "A", true), entry("b", "M", false)], true, [entry("b", "A", true)]],
    ["unstages a change", [entry("b", "M", true)], false, [entry("b", "M", false)]],
    ["unstages an added file to untracked", [entry("b", "A", true), entry("b", "M", false)], false, [entry("b", "?", false)]],
    ["unstages into the change beside it", [entry("b", "M", true), entry("b", "D", false)], false, [entry("b", "D", false)]],
    ["leaves a rename to the status", [entry("b", "R", true)], false, [entry("b", "R", true)]],
    ["leaves a conflict to the status", [entry("b", "U", false)], true, [entry("b", "U", false)]],
  ])("%s, in place among the others", (_, own, staged, moved) => {
    const files = [entry("a", "M", true), ...own, entry("c", "?", false)];
    expect(afterStaging(files, "b", staged)).toEqual([files[0], ...moved, files.at(-1)]);
  });

  it("moves a row to where git's status will list it", () => {
    const files = [entry("readme.md", "M", true), entry("draft.md", "?", false), entry("z.md", "?", false)];
    expect(afterStaging(files, "draft.md", true)).toEqual([entry("draft.md", "A", true), files[0], files[2]]);
    const staged = [entry("a.md", "A", true), entry("b.md", "M", true), entry("c.md", "M", false), entry("d.md", "?", false)];
    expect(afterStaging(staged, "a.md", false)).toEqual([staged[1], staged[2], entry("a.md", "?", false), staged[3]]);
    expect(afterStaging(staged, "b.md", false)).toEqual([staged[0], entry("b.md", "M", false), staged[2], staged[3]]);
  });
});
