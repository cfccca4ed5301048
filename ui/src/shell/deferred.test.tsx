import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred, useMountedOnceOpened } from "./deferred";

afterEach(cleanup);

function Greeting({ name }: { name: string }) {
  return <p>Hello {name}</p>;
}

describe("deferred", () => {
  it("loads its module on first use, then renders at once wherever it is used again", async () => {
    let finish!: (component: typeof Greeting) => void;
    const importer = vi.fn(() => new Promise<typeof Greeting>((resolve) => (finish = resolve)));
    const Lazy = deferred(importer);
    render(<Lazy name="first" />);
    expect(screen.queryByText("Hello first")).toBeNull();
    await act(async () => finish(Greeting));
    expect(screen.getByText("Hello first")).toBeTruthy();

    cleanup();
    render(<Lazy name="again" />);
    expect(screen.getByText("Hello again")).toBeTruthy();
    expect(importer).toHaveBeenCalledTimes(1);
  });

  it("renders at once when its module was loaded ahead, and tries a failed load again", async () => {
    const importer = vi.fn<() => Promise<typeof Greeting>>().mockRejectedValueOnce(new Error("offline")).mockResolvedValue(Greeting);
    const Lazy = deferred(importer);
    await expect(Lazy.load()).rejects.toThrow("offline");
    await Lazy.load();
    render(<Lazy name="ahead" />);
    expect(screen.getByText("Hello ahead")).toBeTruthy();
    expect(importer).toHaveBeenCalledTimes(2);
  });
});

describe("useMountedOnceOpened", () => {
  function Panel({ open, load }: { open: boolean; load: () => Promise<void> }) {
    return <p>{useMountedOnceOpened(open, load) ? "mounted" : "absent"}</p>;
  }

  it("loads nothing until first opened and stays mounted once closed", async () => {
    const load = vi.fn(() => Promise.resolve());
    const view = render(<Panel open={false} load={load} />);
    await act(async () => {});
    expect(load).not.toHaveBeenCalled();
    expect(screen.getByText("absent")).toBeTruthy();
    view.rerender(<Panel open load={load} />);
    await act(async () => {});
    expect(screen.getByText("mounted")).toBeTruthy();
    view.rerender(<Panel open={false} load={load} />);
    expect(screen.getByText("mounted")).toBeTruthy();
  });
});
