import { describe, expect, it } from "vitest";
import { cycleViewMode, viewModeAfterResize, type ViewModeContext } from "./viewMode";

const open: ViewModeContext = { viewMode: "preview", isViewingHistory: false, canEdit: true, hasDocumentPath: true };

describe("cycleViewMode", () => {
  it.each([
    ["preview to edit", open, "edit"],
    ["edit to split", { ...open, viewMode: "edit" }, "split"],
    ["split to preview", { ...open, viewMode: "split" }, "preview"],
    ["no path in preview asks to open a file", { ...open, hasDocumentPath: false }, "openFirst"],
    ["no path while editing still cycles", { ...open, hasDocumentPath: false, viewMode: "edit" }, "split"],
    ["a shown snapshot stays", { ...open, isViewingHistory: true }, null],
    ["a kind that cannot be edited stays", { ...open, canEdit: false }, null],
  ] as const)("%s", (_case, context, expected) => {
    expect(cycleViewMode(context)).toBe(expected);
  });
});

describe("viewModeAfterResize", () => {
  it.each([
    [699, "split", "edit"],
    [700, "split", "split"],
    [500, "edit", "edit"],
    [500, "preview", "preview"],
    [1200, "edit", "edit"],
  ] as const)("%i px in %s gives %s", (width, mode, expected) => {
    expect(viewModeAfterResize(width, mode)).toBe(expected);
  });
});
