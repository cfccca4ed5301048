// The one road from the interface to the native host: one wrapper per command,
// named after it, packing its positional arguments into the command's argument
// object. Wrappers never catch, retry or transform: a rejection reaches the
// caller as the host's plain error text.
import { convertFileSrc, invoke } from "../framework/core";
import { message as messageDialog, open as openDialog, save as saveDialog } from "../framework/dialog";
import { listen, releaseEventBytes } from "../framework/event";
import { homeDir } from "../framework/path";
import { relaunch } from "../framework/process";
import { check } from "../framework/updater";

export {
  check,
  convertFileSrc,
  homeDir,
  invoke,
  listen,
  messageDialog,
  openDialog,
  relaunch,
  releaseEventBytes,
  saveDialog,
};
export type { Event, UnlistenFn } from "../framework/event";
export type { Update } from "../framework/updater";

// Records of the host, with its snake-case field names.
export type Settings = Record<string, unknown>;
export interface LogEntry {
  timestamp: string;
  level: string;
  module: string;
  message: string;
}
export interface FileEntry {
  name: string;
  is_dir: boolean;
}
export interface DirectoryListing {
  entries: FileEntry[];
  truncated: boolean;
  total: number;
}
export interface SnapshotInfo {
  id: string;
  created_at: string;
}
export interface SnapshotStats {
  count: number;
  size_bytes: number;
}
export interface FsChangeEvent {
  path: string;
  kind: "create" | "modify" | "remove";
}
export interface FunctionCall {
  name: string;
  arguments: string;
}
export interface ToolCall {
  id: string;
  type: string;
  function: FunctionCall;
}
export interface ChatMessage {
  role: string;
  content?: string;
  tool_calls?: ToolCall[];
  tool_call_id?: string;
}
export interface AiConfig {
  api_url: string;
  api_key: string;
  model: string;
  temperature: number;
  max_tokens: number;
  system_prompt?: string;
  base_prompt?: string;
  search_api_key?: string;
  search_provider?: string;
  provider_keys?: Record<string, string>;
}
export interface MemoryEntry {
  content: string;
  created_at: string;
}
export interface AiStreamEvent {
  session_id: string;
  event_type: string;
  content: string;
}
export interface PythonSetupProgress {
  status: "downloading" | "extracting" | "installing_packages" | "done" | "error";
  progress: number;
  message: string;
}
export interface McpServerConfig {
  id: string;
  name: string;
  command: string;
  args: string[];
  env: Record<string, string>;
  enabled: boolean;
  transport: string;
  url?: string;
}
export interface McpServerStatus {
  id: string;
  name: string;
  connected: boolean;
  tool_count: number;
  error: string | null;
  transport: string;
  last_seen: number | null;
}
export interface McpToolCallLog {
  timestamp: number;
  server_id: string;
  tool_name: string;
  arguments: string;
  result: string;
  duration_ms: number;
  is_error: boolean;
}
export interface EnvVar {
  key: string;
  value: string;
  // Set by the host when the credential store could not give the value: it
  // is then kept in the store as it is until the user types a new one.
  unknown?: boolean;
}
export interface TerminalProvider {
  id: string;
  name: string;
  envVars: EnvVar[];
  isDefault: boolean;
}
export interface TerminalLogEntry {
  filename: string;
  session_id: string;
  started: string;
  provider: string;
  cwd: string;
  size_bytes: number;
  recovered: boolean;
}
export interface ShellFunction {
  name: string;
  env_vars: [string, string][];
}
export interface PtyDataEvent {
  session_id: string;
  data: Uint8Array;
}
export interface PtyExitEvent {
  session_id: string;
}
export interface GitFileStatus {
  path: string;
  status: string;
  staged: boolean;
}
export interface GitStatusResult {
  is_repo: boolean;
  branch?: string | null;
  files?: GitFileStatus[];
}
export interface GitRemoteInfo {
  name: string;
  url: string;
}
export interface EnterpriseModel {
  id: string;
  display_name: string;
}
export interface EnterpriseSession {
  org_code: string;
  org_name: string;
  account: string;
  employee_name: string;
  token: string;
  api_base: string;
  models: EnterpriseModel[];
  login_at: string | number;
}

// Application shell.
export const loadSettings = () => invoke<Settings>("load_settings");
export const saveSettings = (settings: Settings) => invoke<null>("save_settings", { settings });
// The host's one read-change-write of settings.json: `change`'s keys replace those on disk.
export const updateSettingsFile = (change: Settings) => invoke<null>("update_settings", { change });
export const getInitialFile = () => invoke<string | null>("get_initial_file");
export const getDebugLogs = () => invoke<LogEntry[]>("get_debug_logs");
export const clearDebugLogs = () => invoke<null>("clear_debug_logs");

// Workspace and documents.
export const readFile = (path: string) => invoke<string>("read_file", { path });
// How a text file was decoded: only "utf-8" and "utf-8-bom" are written back as read.
export type TextEncodingName = "utf-8" | "utf-8-bom" | "utf-16le" | "utf-16be" | "gbk" | "lossy";
export interface TextFileRead {
  text: string;
  encoding: TextEncodingName;
}
export const readTextFile = (path: string) => invoke<TextFileRead>("read_text_file", { path });
export const readFileBinary = (path: string) => invoke<number[]>("read_file_binary", { path });
export const readFileLines = (path: string, line: number, context?: number) =>
  invoke<string>("read_file_lines", context === undefined ? { path, line } : { path, line, context });
export const getFileSize = (path: string) => invoke<number>("get_file_size", { path });
export const saveFile = (path: string, content: string) => invoke<null>("save_file", { path, content });
export const listDirectory = (path: string) => invoke<DirectoryListing>("list_directory", { path });
export const openFileOrDir = () => invoke<string | null>("open_file_or_dir");
export const createFile = (path: string, template = "") => invoke<null>("create_file", { path, template });
export const createDirectory = (path: string) => invoke<null>("create_directory", { path });
export const renameEntry = (oldPath: string, newPath: string) => invoke<null>("rename_entry", { oldPath, newPath });
export const deleteToTrash = (path: string) => invoke<null>("delete_to_trash", { path });
export const copyFileToDir = (src: string, destDir: string) => invoke<string>("copy_file_to_dir", { src, destDir });
export const searchFiles = (dir: string, query: string) => invoke<string[]>("search_files", { dir, query });
export const watchDirectory = (path: string) => invoke<null>("watch_directory", { path });
// The folder whose pictures the asset protocol serves to the page.
export const showPageFolder = (path: string) => invoke<null>("show_page_folder", { path });
export const bm25Init = (dir: string) => invoke<null>("bm25_init", { dir });
export const createSnapshot = (filePath: string, content: string) =>
  invoke<boolean>("create_snapshot", { filePath, content });
export const listSnapshots = (filePath: string) => invoke<SnapshotInfo[]>("list_snapshots", { filePath });
export const getSnapshotContent = (filePath: string, snapshotId: string) =>
  invoke<string>("get_snapshot_content", { filePath, snapshotId });
export const getSnapshotStats = () => invoke<SnapshotStats>("get_snapshot_stats");
export const cleanupSnapshots = (retentionDays: number, retentionCount: number) =>
  invoke<number>("cleanup_snapshots", { retentionDays, retentionCount });

// AI conversation engine.
export const aiChat = (
  sessionId: string,
  messages: ChatMessage[],
  config: AiConfig,
  deepMode = false,
  cwd = "",
  currentSkillId: string | null = null,
) => invoke<null>("ai_chat", { sessionId, messages, config, deepMode, cwd, currentSkillId });
export const aiCancelChat = (sessionId: string) => invoke<null>("ai_cancel_chat", { sessionId });
export const aiLoadConfig = () => invoke<AiConfig | null>("ai_load_config");
export const aiSaveConfig = (config: AiConfig) => invoke<null>("ai_save_config", { config });
export const credentialsWaiting = () => invoke<string | null>("credentials_waiting");
export const aiLoadMemories = (dir: string) => invoke<MemoryEntry[]>("ai_load_memories", { dir });
export const aiSaveMemory = (dir: string, content: string) => invoke<null>("ai_save_memory", { dir, content });
export const aiTestConnection = (config: AiConfig) => invoke<string>("ai_test_connection", { config });
export const aiTestSearch = (provider: string, apiKey: string) =>
  invoke<string>("ai_test_search", { provider, apiKey });

// Neighbouring subsystems.
export const preloadPythonEnv = () => invoke<null>("preload_python_env");
export const mcpAddServer = (config: McpServerConfig) => invoke<null>("mcp_add_server", { config });
export const mcpRemoveServer = (id: string) => invoke<null>("mcp_remove_server", { id });
export const mcpRestartServer = (id: string) => invoke<null>("mcp_restart_server", { id });
export const mcpListServers = () => invoke<McpServerStatus[]>("mcp_list_servers");
export const mcpToolLogs = () => invoke<McpToolCallLog[]>("mcp_tool_logs");
// Why mcp-servers.json could not be read and where its copy is; null while it reads well.
export const mcpConfigProblem = () => invoke<string | null>("mcp_config_problem");
export const syncMcpTools = () => invoke<null>("sync_mcp_tools");
export const ptySpawn = (cwd: string, sessionId: string, envVars: EnvVar[] = []) =>
  invoke<null>("pty_spawn", { cwd, sessionId, envVars });
export const ptyWrite = (sessionId: string, data: Uint8Array) =>
  invoke<null>("pty_write", { sessionId, data: Array.from(data) });
// The pane has written `bytes` more of the session's output (the host pauses
// a session whose pane falls behind).
export const ptyAck = (sessionId: string, bytes: number) => invoke<null>("pty_ack", { sessionId, bytes });
export const ptyResize = (sessionId: string, cols: number, rows: number) =>
  invoke<null>("pty_resize", { sessionId, cols, rows });
export const ptyKill = (sessionId: string) => invoke<null>("pty_kill", { sessionId });
export const loadTerminalProviders = () => invoke<TerminalProvider[]>("load_terminal_providers");
export const saveTerminalProviders = (providers: TerminalProvider[]) =>
  invoke<null>("save_terminal_providers", { providers });
export const ptySourceEnv = (sessionId: string, envVars: EnvVar[]) =>
  invoke<null>("pty_source_env", { sessionId, envVars });
export const listTerminalLogs = () => invoke<TerminalLogEntry[]>("list_terminal_logs");
export const readTerminalLog = (filename: string) => invoke<string>("read_terminal_log", { filename });
export const deleteTerminalLog = (filename: string) => invoke<null>("delete_terminal_log", { filename });
export const getSystemEnvVars = () => invoke<[string, string][]>("get_system_env_vars");
export const getShellEnvVars = () => invoke<[string, string][]>("get_shell_env_vars");
export const parseShellFunctions = () => invoke<ShellFunction[]>("parse_shell_functions");
export const gitStatus = (cwd: string) => invoke<GitStatusResult>("git_status", { cwd });
export const gitInit = (cwd: string) => invoke<string>("git_init", { cwd });
export const gitStage = (cwd: string, files: string[]) => invoke<null>("git_stage", { cwd, files });
export const gitUnstage = (cwd: string, files: string[]) => invoke<null>("git_unstage", { cwd, files });
export const gitCommit = (cwd: string, message: string) => invoke<string>("git_commit", { cwd, message });
export const gitPush = (cwd: string, remote = "") => invoke<string>("git_push", { cwd, remote });
export const gitPull = (cwd: string, remote = "") => invoke<string>("git_pull", { cwd, remote });
export const gitRemoteAdd = (cwd: string, name: string, url: string) =>
  invoke<null>("git_remote_add", { cwd, name, url });
export const gitRemoteList = (cwd: string) => invoke<GitRemoteInfo[]>("git_remote_list", { cwd });
export const setupSshKey = (email: string) => invoke<string>("setup_ssh_key", { email });
export const enterpriseLogin = (orgCode: string, account: string, password: string, apiBase?: string) =>
  invoke<EnterpriseSession>(
    "enterprise_login",
    apiBase === undefined ? { orgCode, account, password } : { orgCode, account, password, apiBase },
  );
// A text when the token's removal waits for a locked credential store.
export const enterpriseLogout = () => invoke<string | null>("enterprise_logout");
export const enterpriseLoad = () => invoke<EnterpriseSession | null>("enterprise_load");
export const enterpriseRefreshModels = () => invoke<EnterpriseModel[]>("enterprise_refresh_models");
export const enterpriseChangePassword = (oldPassword: string, newPassword: string) =>
  invoke<null>("enterprise_change_password", { oldPassword, newPassword });

const IMAGE_PICKER = Object.freeze({
  title: "Select Image",
  filters: [Object.freeze({ name: "Images", extensions: ["png", "jpg", "jpeg", "gif", "svg", "webp", "bmp"] })],
  multiple: false,
  directory: false,
});

// The chosen image's path, or null when the user cancelled.
export async function pickImageFile(): Promise<string | null> {
  const chosen = await openDialog(IMAGE_PICKER);
  return typeof chosen === "string" ? chosen : null;
}
