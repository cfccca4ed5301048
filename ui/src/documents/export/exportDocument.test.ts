import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost, type SentMessage } from "../../framework/testHost";
import { exportDocument, exportNames } from "./exportDocument";

afterEach(() => {
  removeFakeHost();
  vi.restoreAllMocks();
});

describe("exportNames", () => {
  it.each([
    ["/home/me/notes/plan.md", "pdf", "plan.md", "/home/me/notes/plan.pdf"],
    ["plan.md", "pdf", "plan.md", "plan.pdf"],
    ["", "pdf", "document", "document.pdf"],
    ["C:\\Users\\me\\plan.md", "docx", "plan.md", "C:\\Users\\me\\plan.docx"],
    ["/srv/archive.tar.gz", "html", "archive.tar.gz", "/srv/archive.tar.html"],
    ["/srv/README", "pptx", "README", "/srv/README.pptx"],
  ])("%s as %s", (name, extension, fileName, defaultPath) => {
    expect(exportNames(name, extension)).toEqual({ fileName, defaultPath });
  });
});

const bytesOf = (base64: string) => Uint8Array.from(atob(base64), (char) => char.charCodeAt(0));

// A host whose save dialog answers `chosen` and whose write_file answers `written`.
function host(chosen: string | null, written: () => unknown = () => null): SentMessage[] {
  return installFakeHost(async ({ cmd }) => {
    if (cmd === "framework:dialog_save") return { ok: true, value: chosen };
    if (cmd === "write_file") return { ok: true, value: written() };
    throw new Error(`unexpected ${cmd}`);
  });
}

const run = (format: string, text = "# Hi", signal = new AbortController().signal, progress: string[] = []) =>
  exportDocument(format, text, "github", "/docs/a<b>.md", (line) => progress.push(line), signal);

describe("exportDocument", () => {
  it("writes an HTML export where the user chose, after showing the progress line", async () => {
    const sent = host("/out/page.html");
    const progress: string[] = [];
    await expect(run("HTML", "# Hi", undefined, progress)).resolves.toBe("Exported as HTML");
    expect(progress).toEqual(["Writing HTML..."]);
    expect(sent[0]).toEqual({
      cmd: "framework:dialog_save",
      args: { title: "Export HTML", defaultPath: "/docs/a<b>.html", filters: [{ name: "HTML", extensions: ["html"] }] },
    });
    const { path, contents } = sent[1].args as { path: string; contents: string };
    expect(path).toBe("/out/page.html");
    const page = new TextDecoder().decode(bytesOf(contents));
    expect(page).toContain("<title>a&lt;b&gt;.md</title>");
    expect(page).toContain('<h1>Hi</h1>');
  });

  it.each([
    ["an empty document", "HTML", " \n\n \n", "Cannot export empty document"],
    ["an unknown format", "XLS", "x", "Unsupported format: XLS"],
  ])("refuses %s without asking anything", async (_, format, text, message) => {
    const sent = host("/out/x");
    await expect(run(format, text)).rejects.toThrow(message);
    expect(sent).toEqual([]);
  });

  it("stops before the exporter when the export was cancelled", async () => {
    const sent = host("/out/x");
    const controller = new AbortController();
    controller.abort();
    await expect(run("PDF", "x", controller.signal)).rejects.toThrow(/^Export cancelled$/);
    expect(sent).toEqual([]);
  });

  it.each(["HTML", "PDF", "DOCX", "PPTX"])("ends a %s export as cancelled when no path is chosen, writing nothing", async (format) => {
    const sent = host(null);
    await expect(run(format)).rejects.toThrow(/^Export cancelled$/);
    expect(sent.map((m) => m.cmd)).toEqual(["framework:dialog_save"]);
    expect(sent[0].args?.title).toBe({ HTML: "Export HTML", PDF: "Export PDF", DOCX: "Export Word", PPTX: "Export PPT" }[format]);
  });

  it("turns a refused write into the generic failure", async () => {
    host("/etc/x.html", () => {
      throw new Error("Permission denied");
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(run("HTML")).rejects.toThrow(/^Export failed, please retry$/);
  });

  it("writes Word and PowerPoint files", async () => {
    for (const [format, success] of [["DOCX", "Exported as Word"], ["PPTX", "Exported as PPT"]]) {
      const sent = host("/out/file");
      await expect(run(format, "# Title\n\ntext")).resolves.toBe(success);
      const { contents } = sent[1].args as { contents: string };
      expect([...bytesOf(contents).slice(0, 2)]).toEqual([0x50, 0x4b]); // a ZIP package
    }
  });
});
