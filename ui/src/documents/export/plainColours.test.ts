import { afterEach, describe, expect, it, vi } from "vitest";
import { writePlainColours } from "./plainColours";

// jsdom draws nothing: this canvas "draws" the colours of a table.
const DRAWN: Record<string, number[]> = {
  "oklch(0.5 0.2 240)": [0, 100, 200, 255],
  "color-mix(in oklab, red, blue)": [128, 0, 128, 255],
  "oklch(0.1 0 0 / 0.5)": [10, 10, 10, 128],
};

function fakeCanvas() {
  let fill = "";
  const context = {
    clearRect: () => {},
    fillRect: vi.fn(),
    getImageData: () => ({ data: DRAWN[fill] ?? [0, 0, 0, 0] }),
    set fillStyle(value: string) {
      fill = value;
    },
    get fillStyle() {
      return fill;
    },
  };
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(context as unknown as CanvasRenderingContext2D);
  return context;
}

afterEach(() => {
  vi.restoreAllMocks();
  document.body.innerHTML = "";
});

describe("writePlainColours", () => {
  it("writes newer colour functions of the copy inline as rgba, leaving plain colours alone", () => {
    const context = fakeCanvas();
    document.body.innerHTML = `
      <div id="root" style="color: oklch(0.5 0.2 240)">
        <p id="mixed" style="background-color: color-mix(in oklab, red, blue); box-shadow: 0 1px 2px oklch(0.1 0 0 / 0.5)">x</p>
        <p id="plain" style="color: rgb(1, 2, 3)">y</p>
        <p id="again" style="border-left-color: oklch(0.5 0.2 240)">z</p>
      </div>`;
    writePlainColours(document.getElementById("root")!);
    const style = (id: string) => document.getElementById(id)!.style;
    expect(style("root").color).toBe("rgb(0, 100, 200)");
    expect(style("mixed").backgroundColor).toBe("rgb(128, 0, 128)");
    expect(style("mixed").boxShadow).toBe("0 1px 2px rgba(10, 10, 10, 0.502)");
    expect(style("plain").color).toBe("rgb(1, 2, 3)");
    expect(style("again").borderLeftColor).toBe("rgb(0, 100, 200)");
    // Each colour is drawn once however often it is used.
    expect(context.fillRect).toHaveBeenCalledTimes(3);
  });
});
