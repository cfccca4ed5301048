import { describe, expect, it } from "vitest";
import { checkPassword } from "./passwordRule";

describe("checkPassword", () => {
  it.each([
    ["7 characters", { current: "old", next: "1234567", confirm: "1234567" }, false, { tooShort: true, mismatch: false, canSubmit: false }],
    ["8 matching", { current: "old", next: "12345678", confirm: "12345678" }, false, { tooShort: false, mismatch: false, canSubmit: true }],
    ["8 differing", { current: "old", next: "12345678", confirm: "12345679" }, false, { tooShort: false, mismatch: true, canSubmit: false }],
    ["short and differing", { current: "old", next: "123", confirm: "124" }, false, { tooShort: true, mismatch: true, canSubmit: false }],
    // Four emoji are eight UTF-16 code units.
    ["counted in UTF-16 units", { current: "old", next: "😀😀😀😀", confirm: "😀😀😀😀" }, false, { tooShort: false, mismatch: false, canSubmit: true }],
    ["no current password", { current: "", next: "12345678", confirm: "12345678" }, false, { tooShort: false, mismatch: false, canSubmit: false }],
    ["empty fields show no hint", { current: "", next: "", confirm: "" }, false, { tooShort: false, mismatch: false, canSubmit: false }],
    ["busy", { current: "old", next: "12345678", confirm: "12345678" }, true, { tooShort: false, mismatch: false, canSubmit: false }],
  ])("%s", (_name, form, busy, expected) => {
    expect(checkPassword(form, busy)).toEqual(expected);
  });
});
