import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../i18n";
import type { SnapshotInfo } from "../platform/nativeApi";
import { SnapshotTimeline } from "./SnapshotTimeline";

const list = (n: number): SnapshotInfo[] =>
  Array.from({ length: n }, (_, i) => ({ id: `s${i}`, created_at: new Date(Date.now() - (i + 1) * 120_000).toISOString() }));

function mount(snapshots: SnapshotInfo[], activeSnapshotId: string | null = null) {
  const onSelectSnapshot = vi.fn();
  const ui = (items: SnapshotInfo[], active: string | null) => (
    <I18nProvider>
      <SnapshotTimeline open snapshots={items} activeSnapshotId={active} onSelectSnapshot={onSelectSnapshot} />
    </I18nProvider>
  );
  const view = render(ui(snapshots, activeSnapshotId));
  const dots = () => view.container.querySelectorAll(".timeline-dot");
  return { ...view, dots, onSelectSnapshot, update: (items: SnapshotInfo[], active: string | null) => view.rerender(ui(items, active)) };
}

afterEach(cleanup);

describe("SnapshotTimeline", () => {
  it("shows only the label and a note without snapshots", () => {
    const { dots, container } = mount([]);
    expect(dots()).toHaveLength(0);
    expect(container.textContent).toBe("VersionsNo version history");
  });

  it("folds a long list to 20 with a button for the rest, and folds again on a new list", () => {
    const { dots, update } = mount(list(25));
    expect(dots()).toHaveLength(21);
    fireEvent.click(screen.getByText("+5 more"));
    expect(dots()).toHaveLength(26);
    expect(screen.queryByText("+5 more")).toBeNull();
    update(list(26), null);
    expect(dots()).toHaveLength(21);
    expect(screen.getByText("+6 more")).toBeTruthy();
  });

  it("asks for the current version or a snapshot, and describes what is shown", () => {
    const { dots, onSelectSnapshot, container, update } = mount(list(3));
    expect(container.querySelector(".timeline-description")?.textContent).toBe("Current · 3 snapshots");
    fireEvent.click(dots()[2]);
    expect(onSelectSnapshot).toHaveBeenLastCalledWith("s1");
    fireEvent.click(dots()[0]);
    expect(onSelectSnapshot).toHaveBeenLastCalledWith(null);
    update(list(3), "s1");
    expect(dots()[2].classList.contains("timeline-dot-active")).toBe(true);
    expect(dots()[2].getAttribute("aria-label")).toBe("4m ago");
    expect(container.querySelector(".timeline-description")?.textContent).toBe("History · 4m ago · 3 snapshots");
  });

  it("reads Unknown for a shown snapshot that is no longer among the dots", () => {
    const { container } = mount(list(30), "s25");
    expect(container.querySelector(".timeline-description")?.textContent).toBe("History · Unknown · 30 snapshots");
  });
});
