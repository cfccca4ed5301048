import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SnapshotStats } from "../platform/nativeApi";
import type { Retention } from "../platform/settingsPages";
import { DataSettingsTab } from "./DataSettingsTab";

const host = vi.hoisted(() => ({
  cleanupSnapshots: vi.fn<(days: number, count: number) => Promise<number>>(),
  getSnapshotStats: vi.fn<() => Promise<SnapshotStats>>(),
  updateSettings: vi.fn<(change: Record<string, unknown>) => Promise<void>>(),
}));
vi.mock("../platform/nativeApi", () => host);
vi.mock("../platform/settingsFile", () => ({ updateSettings: host.updateSettings }));

function Harness({ onToast, onClose }: { onToast: (message: string) => void; onClose: () => void }) {
  const [stats, setStats] = useState<SnapshotStats | null>({ count: 3, size_bytes: 2048 });
  const [retention, setRetention] = useState<Retention>({ days: 30, count: 100 });
  return (
    <DataSettingsTab
      stats={stats}
      onStatsChange={setStats}
      retention={retention}
      onRetentionChange={setRetention}
      onToast={onToast}
      onClose={onClose}
    />
  );
}

function mount() {
  const onToast = vi.fn();
  const onClose = vi.fn();
  const view = render(<Harness onToast={onToast} onClose={onClose} />);
  const [days, count] = screen.getAllByRole("spinbutton") as HTMLInputElement[];
  return { ...view, onToast, onClose, days, count };
}

beforeEach(() => {
  host.cleanupSnapshots.mockReset().mockResolvedValue(0);
  host.getSnapshotStats.mockReset().mockResolvedValue({ count: 1, size_bytes: 10 });
  host.updateSettings.mockReset().mockResolvedValue();
  localStorage.clear();
});
afterEach(cleanup);

describe("DataSettingsTab", () => {
  it("cleans up with the values as they stand and shows the new statistics", async () => {
    const { days, onToast, container } = mount();
    expect(container.textContent).toContain("settings.snapshotCount");
    fireEvent.change(days, { target: { value: "0" } });
    expect(days.value).toBe("30");
    fireEvent.change(days, { target: { value: "7" } });
    await act(async () => void fireEvent.click(screen.getByText("settings.cleanupNow")));
    expect(host.cleanupSnapshots).toHaveBeenCalledWith(7, 100);
    expect(onToast).toHaveBeenCalledWith("settings.cleanupDone");
    expect(host.getSnapshotStats).toHaveBeenCalled();
    expect(localStorage.getItem("quirel-retention-days")).toBeNull();
  });

  it("reports a failed clean-up and is usable again", async () => {
    host.cleanupSnapshots.mockRejectedValue("invalid args");
    const { onToast } = mount();
    await act(async () => void fireEvent.click(screen.getByText("settings.cleanupNow")));
    expect(onToast).toHaveBeenCalledWith("toast.createFailed");
    expect((screen.getByText("settings.cleanupNow") as HTMLButtonElement).disabled).toBe(false);
  });

  it("saves both values to the browser and the settings file, then closes", async () => {
    const { count, onToast, onClose } = mount();
    fireEvent.change(count, { target: { value: "2.9" } });
    await act(async () => void fireEvent.click(screen.getByText("settings.save")));
    expect(localStorage.getItem("quirel-retention-days")).toBe("30");
    expect(localStorage.getItem("quirel-retention-count")).toBe("2");
    expect(host.updateSettings).toHaveBeenCalledWith({ retention_days: 30, retention_count: 2 });
    expect(onToast).toHaveBeenCalledWith("settings.settingsSaved");
    expect(onClose).toHaveBeenCalled();
  });
});
