import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../i18n";
import { HistoryDialog } from "./HistoryDialog";

afterEach(cleanup);

describe("HistoryDialog", () => {
  it("closes on Escape", () => {
    const onClose = vi.fn();
    render(
      <I18nProvider>
        <HistoryDialog sessions={[]} onChoose={vi.fn()} onDelete={vi.fn()} onClose={onClose} />
      </I18nProvider>,
    );
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
