import { cleanup, render } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { I18nProvider } from "../i18n";
import { TerminalLogViewer } from "./TerminalLogViewer";

afterEach(cleanup);

it("opens a 10 MiB transcript with only the rows near the view in the page", () => {
  const line = "$ echo some output of the session\n";
  const text = `first line\n${line.repeat(Math.ceil((10 * 1024 * 1024) / line.length))}last line`;
  const started = performance.now();
  const { container } = render(
    <I18nProvider>
      <TerminalLogViewer title="project" text={text} onClose={() => {}} />
    </I18nProvider>,
  );
  expect(performance.now() - started).toBeLessThan(3000);
  const shown = () => container.ownerDocument.querySelector(".terminal-log-text")!.textContent!;
  expect(shown().startsWith("first line\n")).toBe(true);
  expect(shown().length).toBeLessThan(20_000);
});
