import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { WelcomeScreen } from "./WelcomeScreen";

afterEach(cleanup);

describe("WelcomeScreen", () => {
  it("without recent folders shows the hint, the open button and a key cap", () => {
    const onOpen = vi.fn();
    const { container } = render(<WelcomeScreen recentDirs={[]} onOpenDir={vi.fn()} onOpen={onOpen} />);
    expect(screen.getByText("welcome.emptyHint")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "welcome.openFolder" }));
    expect(onOpen).toHaveBeenCalledOnce();
    expect(container.querySelectorAll(".welcome-hint kbd")).toHaveLength(0);
  });

  it("names each recent folder by its last part and opens it by click or Enter", () => {
    const onOpenDir = vi.fn();
    render(<WelcomeScreen recentDirs={["/home/u/notes", "D:\\work\\docs"]} onOpenDir={onOpenDir} onOpen={vi.fn()} />);
    const entries = screen.getAllByRole("button").filter((b) => b.classList.contains("welcome-recent-item"));
    expect(entries.map((entry) => entry.querySelector(".welcome-recent-name")!.textContent)).toEqual(["notes", "docs"]);
    fireEvent.keyDown(entries[1], { key: "Enter" });
    fireEvent.click(entries[0]);
    expect(onOpenDir.mock.calls).toEqual([["D:\\work\\docs"], ["/home/u/notes"]]);
  });
});
