import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { FindInDocumentBar } from "./FindInDocumentBar";

beforeAll(() => {
  Element.prototype.scrollIntoView = vi.fn();
});

afterEach(() => {
  cleanup();
  document.body.innerHTML = "";
});

const ARTICLE = "<p>one two one</p><p>one <b>one</b> one</p><p>one one</p>";

function mount(onClose = vi.fn()) {
  const page = document.createElement("article");
  page.className = "md-body";
  page.setAttribute("data-find-root", "");
  page.innerHTML = ARTICLE;
  document.body.append(page);
  const view = render(<FindInDocumentBar visible onClose={onClose} />);
  const input = screen.getByLabelText("search.inDoc") as HTMLInputElement;
  const counter = () => view.container.querySelector(".find-bar-counter")!.textContent;
  const current = () => Array.from(page.querySelectorAll("mark")).findIndex((m) => m.style.background === "rgb(249, 115, 22)");
  return { ...view, page, input, counter, current, onClose };
}

describe("FindInDocumentBar", () => {
  it("counts the hits and steps through them with Enter and Shift+Enter, wrapping around", () => {
    const { input, counter, current } = mount();
    expect(document.activeElement).toBe(input);
    expect(counter()).toBe("");
    fireEvent.change(input, { target: { value: "ONE" } });
    expect(counter()).toBe("1/7");
    expect(current()).toBe(0);
    fireEvent.keyDown(input, { key: "Enter" });
    expect(counter()).toBe("2/7");
    fireEvent.keyDown(input, { key: "Enter", shiftKey: true });
    fireEvent.keyDown(input, { key: "Enter", shiftKey: true });
    expect(counter()).toBe("7/7");
    expect(current()).toBe(6);
    fireEvent.keyDown(input, { key: "Enter" });
    expect(counter()).toBe("1/7");
  });

  it("shows No matches for a query of spaces or without hits", () => {
    const { input, counter, page } = mount();
    fireEvent.change(input, { target: { value: "   " } });
    expect(counter()).toBe("search.noMatch");
    expect(page.querySelectorAll("mark")).toHaveLength(0);
    fireEvent.change(input, { target: { value: "zebra" } });
    expect(counter()).toBe("search.noMatch");
    fireEvent.keyDown(input, { key: "Enter" });
    expect(counter()).toBe("search.noMatch");
  });

  it("closes on Escape, and reopens empty with the page's text restored", () => {
    const { input, page, onClose, rerender } = mount();
    fireEvent.change(input, { target: { value: "two" } });
    expect(page.querySelectorAll("mark")).toHaveLength(1);
    fireEvent.keyDown(input, { key: "Escape" });
    expect(onClose).toHaveBeenCalled();
    rerender(<FindInDocumentBar visible={false} onClose={onClose} />);
    expect(document.querySelector(".find-bar")).toBeNull();
    expect(page.innerHTML).toBe(ARTICLE);
    rerender(<FindInDocumentBar visible onClose={onClose} />);
    expect((screen.getByLabelText("search.inDoc") as HTMLInputElement).value).toBe("");
  });

  it("offers previous, next and close buttons", () => {
    const { input, counter, onClose } = mount();
    fireEvent.change(input, { target: { value: "one" } });
    fireEvent.click(screen.getByLabelText("Previous match"));
    expect(counter()).toBe("7/7");
    fireEvent.click(screen.getByLabelText("Next match"));
    expect(counter()).toBe("1/7");
    fireEvent.click(screen.getByLabelText("Close find"));
    expect(onClose).toHaveBeenCalled();
  });
});
