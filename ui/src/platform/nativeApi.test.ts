import { afterEach, describe, expect, it } from "vitest";
import { installFakeHost, removeFakeHost } from "../framework/testHost";
import * as api from "./nativeApi";

afterEach(removeFakeHost);

const echoHost = () => installFakeHost(async () => ({ ok: true, value: null }));

const config: api.AiConfig = { api_url: "http://127.0.0.1:1", api_key: "", model: "m", temperature: 0.7, max_tokens: 10 };

describe("command wrappers", () => {
  it.each([
    ["no arguments send no object", () => api.loadSettings(), "load_settings", {}],
    ["save_settings", () => api.saveSettings({ theme: "dark" }), "save_settings", { settings: { theme: "dark" } }],
    ["read_file_lines without context", () => api.readFileLines("/a.md", 4), "read_file_lines", { path: "/a.md", line: 4 }],
    ["read_file_lines with context", () => api.readFileLines("/a.md", 4, 3), "read_file_lines", { path: "/a.md", line: 4, context: 3 }],
    ["create_file without template", () => api.createFile("/w/a.md"), "create_file", { path: "/w/a.md", template: "" }],
    ["rename_entry", () => api.renameEntry("/a", "/b"), "rename_entry", { oldPath: "/a", newPath: "/b" }],
    ["copy_file_to_dir", () => api.copyFileToDir("/a.png", "/w"), "copy_file_to_dir", { src: "/a.png", destDir: "/w" }],
    ["search_files", () => api.searchFiles("/w", "q"), "search_files", { dir: "/w", query: "q" }],
    ["create_snapshot", () => api.createSnapshot("/a.md", "x"), "create_snapshot", { filePath: "/a.md", content: "x" }],
    ["get_snapshot_content", () => api.getSnapshotContent("/a.md", "s1"), "get_snapshot_content", { filePath: "/a.md", snapshotId: "s1" }],
    ["cleanup_snapshots", () => api.cleanupSnapshots(7, 20), "cleanup_snapshots", { retentionDays: 7, retentionCount: 20 }],
    [
      "ai_chat with its defaults",
      () => api.aiChat("s", [{ role: "user", content: "hi" }], config),
      "ai_chat",
      { sessionId: "s", messages: [{ role: "user", content: "hi" }], config, deepMode: false, cwd: "", currentSkillId: null },
    ],
    [
      "ai_chat with every argument",
      () => api.aiChat("s", [], config, true, "/w", "code_analysis"),
      "ai_chat",
      { sessionId: "s", messages: [], config, deepMode: true, cwd: "/w", currentSkillId: "code_analysis" },
    ],
    ["ai_test_search", () => api.aiTestSearch("brave", "k"), "ai_test_search", { provider: "brave", apiKey: "k" }],
    ["pty_spawn without variables", () => api.ptySpawn("/w", "t1"), "pty_spawn", { cwd: "/w", sessionId: "t1", envVars: [] }],
    ["pty_write as a byte array", () => api.ptyWrite("t1", new TextEncoder().encode("é")), "pty_write", { sessionId: "t1", data: [195, 169] }],
    ["pty_resize", () => api.ptyResize("t1", 80, 24), "pty_resize", { sessionId: "t1", cols: 80, rows: 24 }],
    ["git_push without remote", () => api.gitPush("/w"), "git_push", { cwd: "/w", remote: "" }],
    ["git_pull without remote", () => api.gitPull("/w"), "git_pull", { cwd: "/w", remote: "" }],
    ["git_stage", () => api.gitStage("/w", ["a", "b"]), "git_stage", { cwd: "/w", files: ["a", "b"] }],
    ["enterprise_login without apiBase", () => api.enterpriseLogin("o", "a", "p"), "enterprise_login", { orgCode: "o", account: "a", password: "p" }],
    [
      "enterprise_change_password",
      () => api.enterpriseChangePassword("old", "new"),
      "enterprise_change_password",
      { oldPassword: "old", newPassword: "new" },
    ],
  ])("%s", async (_case, call, cmd, args) => {
    const sent = echoHost();
    await call();
    expect(sent).toEqual([{ cmd, args }]);
  });

  it("hands the host's rejection text to the caller unchanged", async () => {
    installFakeHost(async () => ({ ok: false, error: "Cannot read file: No such file or directory (os error 2)" }));
    await expect(api.readFile("/nope.md")).rejects.toBe("Cannot read file: No such file or directory (os error 2)");
  });
});

describe("pickImageFile", () => {
  it.each([
    ["a chosen path", "/home/u/a.png", "/home/u/a.png"],
    ["a cancelled dialog", null, null],
  ])("answers %s", async (_case, answer, expected) => {
    const sent = installFakeHost(async () => ({ ok: true, value: answer }));
    await expect(api.pickImageFile()).resolves.toBe(expected);
    expect(sent).toEqual([
      {
        cmd: "framework:dialog_open",
        args: {
          title: "Select Image",
          filters: [{ name: "Images", extensions: ["png", "jpg", "jpeg", "gif", "svg", "webp", "bmp"] }],
          multiple: false,
          directory: false,
        },
      },
    ]);
  });
});
