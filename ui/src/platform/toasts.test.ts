import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { toastDuration, useToasts } from "./toasts";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("toastDuration", () => {
  it.each([
    ["info", undefined, 2500],
    ["success", undefined, 2500],
    ["warning", undefined, 2500],
    ["error", undefined, 5000],
    ["error", 4000, 4000],
  ] as const)("%s with %s gives %i ms", (severity, duration, expected) => {
    expect(toastDuration(severity, duration)).toBe(expected);
  });
});

describe("useToasts", () => {
  it("removes each toast after its own duration, oldest first in the list", () => {
    const { result } = renderHook(() => useToasts());
    act(() => {
      result.current.showToast("one");
      result.current.showToast("two", "error");
      result.current.showToast("three", "success", 4000);
    });
    const messages = () => result.current.toasts.map((toast) => toast.message);
    expect(messages()).toEqual(["one", "two", "three"]);
    expect(result.current.toasts[0].severity).toBe("info");
    expect(result.current.toasts[0].id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    act(() => vi.advanceTimersByTime(2500));
    expect(messages()).toEqual(["two", "three"]);
    act(() => vi.advanceTimersByTime(1500));
    expect(messages()).toEqual(["two"]);
    act(() => vi.advanceTimersByTime(1000));
    expect(messages()).toEqual([]);
  });

  it("dismisses a toast at once, and its timer later finds nothing", () => {
    const { result } = renderHook(() => useToasts());
    act(() => result.current.showToast("gone", "error"));
    act(() => result.current.dismissToast(result.current.toasts[0].id));
    expect(result.current.toasts).toEqual([]);
    act(() => result.current.showToast("stays", "error"));
    act(() => vi.advanceTimersByTime(4999));
    expect(result.current.toasts.map((toast) => toast.message)).toEqual(["stays"]);
  });

  it("clears pending timers when the window goes away", () => {
    const { result, unmount } = renderHook(() => useToasts());
    act(() => result.current.showToast("a"));
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
