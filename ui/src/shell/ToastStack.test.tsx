import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { ToastStack } from "./ToastStack";
import type { Toast } from "../platform/toasts";

afterEach(cleanup);

const toast = (id: string, severity: Toast["severity"] = "info"): Toast => ({ id, message: `<b>${id}</b>`, severity });

it("shows the first three toasts as plain text, with a close button on errors", () => {
  const onDismiss = vi.fn();
  const { container } = render(<ToastStack toasts={[toast("a"), toast("b", "error"), toast("c"), toast("d")]} onDismiss={onDismiss} />);
  const items = [...container.querySelectorAll(".toast-item")];
  expect(items.map((item) => item.textContent)).toEqual(["<b>a</b>", "<b>b</b>", "<b>c</b>"]);
  expect(items[1].classList.contains("toast-error")).toBe(true);
  expect(container.querySelectorAll("b")).toHaveLength(0);
  fireEvent.click(screen.getByLabelText("Close"));
  expect(onDismiss).toHaveBeenCalledWith("b");
});
