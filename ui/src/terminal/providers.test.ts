import { describe, expect, it } from "vitest";
import {
  chooseVariable,
  editedProvider,
  launchVariables,
  pickerEntries,
  saveProvider,
  shortValue,
  type TerminalProvider,
} from "./providers";

const provider = (id: string, isDefault = false): TerminalProvider => ({ id, name: id, envVars: [], isDefault });

describe("providers", () => {
  it("a new terminal goes without a value the store could not give and this run never knew", () => {
    expect(
      launchVariables([
        { key: "KEPT", value: "v" },
        { key: "UNREAD", value: "", unknown: true },
        { key: "LAST_KNOWN", value: "k", unknown: true },
        { key: "EMPTY", value: "" },
      ]),
    ).toEqual([
      { key: "KEPT", value: "v" },
      { key: "LAST_KNOWN", value: "k" },
      { key: "EMPTY", value: "" },
    ]);
  });

  it("a saved default clears the other one; editing replaces by id; adding gets an id", () => {
    const list = [provider("a", true), provider("b")];
    const edited = saveProvider(list, { ...provider("b"), isDefault: true, name: "B" }, false);
    expect(edited.map((p) => [p.id, p.name, p.isDefault])).toEqual([
      ["a", "a", false],
      ["b", "B", true],
    ]);
    const added = saveProvider(list, { ...provider(""), name: "new" }, true);
    expect(added).toHaveLength(3);
    expect(added[2].id).toMatch(/^[0-9a-z]+$/);
    expect(added[0].isDefault).toBe(true);
  });

  it("confirm trims the name, drops rows without a key and refuses a blank name", () => {
    const rows = [
      { key: "K", value: "" },
      { key: "  ", value: "lost" },
      { key: " SPACED ", value: "v" },
    ];
    expect(editedProvider(provider("x"), "  Name ", rows, true)).toEqual({
      id: "x",
      name: "Name",
      envVars: [
        { key: "K", value: "" },
        { key: " SPACED ", value: "v" },
      ],
      isDefault: true,
    });
    expect(editedProvider(provider("x"), "   ", rows, false)).toBeNull();
  });

  it.each([
    ["an existing key gets the value", [{ key: "A", value: "1" }, { key: "", value: "" }], [{ key: "A", value: "new" }, { key: "", value: "" }]],
    ["a blank row takes the pair", [{ key: "B", value: "1" }, { key: " ", value: "" }], [{ key: "B", value: "1" }, { key: "A", value: "new" }]],
    ["else a row is appended", [{ key: "B", value: "1" }], [{ key: "B", value: "1" }, { key: "A", value: "new" }]],
  ])("picker choice: %s", (_, rows, expected) => {
    expect(chooseVariable(rows, "A", "new")).toEqual(expected);
  });

  it("the picker filters by name in lower case, shows 50 at most and cuts long values", () => {
    const entries = Array.from({ length: 60 }, (_, i) => [`VAR_${i}`, "x"] as [string, string]);
    expect(pickerEntries(entries, "")).toHaveLength(50);
    expect(pickerEntries(entries, "var_5").map(([name]) => name)).toEqual(["VAR_5", ...Array.from({ length: 10 }, (_, i) => `VAR_5${i}`)]);
    expect(shortValue("v".repeat(45))).toBe("v".repeat(40) + "…");
    expect(shortValue("v".repeat(40))).toBe("v".repeat(40));
  });
});
