// The MCP page's state, kept by the settings dialog for the window's whole
// life so that the list and a half-filled form survive closing the dialog.
import { useState } from "react";
import type { McpServerStatus } from "../platform/nativeApi";
import { EMPTY_MCP_FORM, type McpForm } from "./mcpForm";

export interface McpPageState {
  servers: McpServerStatus[];
  setServers: (servers: McpServerStatus[]) => void;
  formOpen: boolean;
  setFormOpen: (open: boolean) => void;
  form: McpForm;
  setForm: (form: McpForm) => void;
  // Why the servers' file could not be read and where its copy is.
  problem: string | null;
  setProblem: (problem: string | null) => void;
}

export function useMcpPage(): McpPageState {
  const [servers, setServers] = useState<McpServerStatus[]>([]);
  const [formOpen, setFormOpen] = useState(false);
  const [form, setForm] = useState<McpForm>(EMPTY_MCP_FORM);
  const [problem, setProblem] = useState<string | null>(null);
  return { servers, setServers, formOpen, setFormOpen, form, setForm, problem, setProblem };
}
