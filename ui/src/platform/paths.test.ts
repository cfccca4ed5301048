import { describe, expect, it } from "vitest";
import { breadcrumbOf, folderName } from "./paths";

describe("folderName", () => {
  it.each([
    ["/home/u/notes", "notes"],
    ["/home/u/notes/", "notes"],
    ["C:\\Users\\u\\notes", "notes"],
    ["/", "/"],
  ])("%s", (path, expected) => {
    expect(folderName(path)).toBe(expected);
  });

  it.each([
    ["/home/u/notes", "notes"],
    ["/", "Terminal"],
    ["", "Terminal"],
  ])("%s with a name for none", (path, expected) => {
    expect(folderName(path, "Terminal")).toBe(expected);
  });
});

describe("breadcrumbOf", () => {
  it("shows the last three folders, each with the path up to it", () => {
    expect(breadcrumbOf("/home/u/work/notes")).toEqual([
      { name: "u", path: "/home/u" },
      { name: "work", path: "/home/u/work" },
      { name: "notes", path: "/home/u/work/notes" },
    ]);
  });

  it("keeps a drive letter without a leading slash", () => {
    expect(breadcrumbOf("C:\\Users\\me")).toEqual([
      { name: "C:", path: "C:" },
      { name: "Users", path: "C:/Users" },
      { name: "me", path: "C:/Users/me" },
    ]);
  });

  it("shows nothing without a workspace", () => {
    expect(breadcrumbOf("")).toEqual([]);
  });
});
