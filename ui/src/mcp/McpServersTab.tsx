// The "MCP" page of the settings dialog: the configured servers with their
// state, restart and removal, and the form that adds a server.
import { useEffect, useRef } from "react";
import { useI18n } from "../i18n";
import {
  mcpAddServer,
  mcpConfigProblem,
  mcpListServers,
  mcpRemoveServer,
  mcpRestartServer,
  syncMcpTools,
  type McpServerStatus,
} from "../platform/nativeApi";
import type { ShowToast } from "../platform/toasts";
import { applyTemplate, configFromForm, contactAge, EMPTY_MCP_FORM, MCP_TEMPLATES, type McpForm, type McpTransport } from "./mcpForm";
import type { McpPageState } from "./useMcpPage";
import "./mcp.css";

export interface McpServersTabProps {
  page: McpPageState;
  onToast: ShowToast;
}

function dotColour(server: McpServerStatus): string {
  if (server.connected) return "#22c55e";
  if (server.error) return "#ef4444";
  return "var(--text-2)";
}

function ServerRow({ server, onRestart, onRemove }: { server: McpServerStatus; onRestart: () => void; onRemove: () => void }) {
  const { t } = useI18n();
  const state = server.connected ? t("mcp.tools", { n: server.tool_count }) : t(server.error ? "mcp.error" : "mcp.disconnected");
  const age = contactAge(server.last_seen, Math.floor(Date.now() / 1000));
  return (
    <div className="mcp-server-row" data-server-id={server.id}>
      <span className="mcp-dot" style={{ background: dotColour(server) }} />
      <div className="mcp-server-main">
        <div>
          <span className="mcp-server-name">{server.name}</span> <span className="mcp-server-transport">{server.transport}</span>
        </div>
        <div className="mcp-server-state">
          {state}
          {age && <span> · {t(age.key, { n: age.n })}</span>}
        </div>
        {server.connected && server.error && <div className="mcp-server-warning">{server.error}</div>}
      </div>
      <button type="button" className="git-btn" onClick={onRestart}>
        {t("mcp.restart")}
      </button>
      <button type="button" className="git-btn mcp-remove" onClick={onRemove}>
        ✕
      </button>
    </div>
  );
}

function ServerForm({ form, onChange, onCancel, onAdd }: { form: McpForm; onChange: (form: McpForm) => void; onCancel: () => void; onAdd: () => void }) {
  const { t } = useI18n();
  const field = (key: keyof McpForm) => ({
    value: form[key],
    onChange: (event: { target: { value: string } }) => onChange({ ...form, [key]: event.target.value }),
  });
  // Opened below a long list, the form is brought into the page's view.
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => box.current?.scrollIntoView?.({ block: "nearest" }), []);
  const chooseTemplate = (name: string) => {
    const template = MCP_TEMPLATES.find((candidate) => candidate.name === name);
    if (template) onChange(applyTemplate(form, template));
  };
  return (
    <div className="mcp-form" ref={box}>
      <label className="mcp-field">
        <span>{t("mcp.template")}</span>
        <select className="ai-config-input" value="" onChange={(event) => chooseTemplate(event.target.value)}>
          <option value="">{t("mcp.selectTemplate")}</option>
          {MCP_TEMPLATES.map((template) => (
            <option key={template.name} value={template.name}>
              {template.name}
            </option>
          ))}
        </select>
      </label>
      <label className="mcp-field">
        <span>{t("mcp.name")}</span>
        <input className="ai-config-input" placeholder="e.g. filesystem" {...field("name")} />
      </label>
      <label className="mcp-field">
        <span>{t("mcp.transport")}</span>
        <select
          className="ai-config-input"
          value={form.transport}
          onChange={(event) => onChange({ ...form, transport: event.target.value as McpTransport })}
        >
          <option value="stdio">Stdio</option>
          <option value="http">HTTP</option>
        </select>
      </label>
      {form.transport === "http" ? (
        <label className="mcp-field">
          <span>
            {t("mcp.url")} ({t("mcp.urlHint")})
          </span>
          <input className="ai-config-input" placeholder="http://127.0.0.1:3000" {...field("url")} />
        </label>
      ) : (
        <>
          <label className="mcp-field">
            <span>{t("mcp.command")}</span>
            <input className="ai-config-input" placeholder="e.g. npx" {...field("command")} />
          </label>
          <label className="mcp-field">
            <span>{t("mcp.args")}</span>
            <input className="ai-config-input" placeholder="e.g. @modelcontextprotocol/server-filesystem /tmp" {...field("args")} />
          </label>
        </>
      )}
      <label className="mcp-field">
        <span>
          {t("mcp.env")} ({t("mcp.envHint")})
        </span>
        <textarea className="ai-config-input mcp-env" placeholder="KEY=VALUE" rows={3} {...field("env")} />
      </label>
      <div className="mcp-form-buttons">
        <button type="button" className="git-btn" onClick={onCancel}>
          {t("mcp.cancel")}
        </button>
        <button type="button" className="git-btn git-btn-primary" onClick={onAdd}>
          {t("mcp.add")}
        </button>
      </div>
    </div>
  );
}

export function McpServersTab({ page, onToast }: McpServersTabProps) {
  const { t } = useI18n();
  const { servers, setServers, formOpen, setFormOpen, form, setForm, problem, setProblem } = page;

  // The assistant is handed the tools as they now are, so the next chat
  // turn offers a server just added or restarted and no longer a removed one.
  const syncTools = () => void syncMcpTools().catch(() => {});
  const reloadProblem = () => void mcpConfigProblem().then(setProblem, () => {});
  const act = (action: () => Promise<unknown>, failure: "mcp.restartFailed" | "mcp.removeFailed") =>
    action()
      .then(() => {
        syncTools();
        reloadProblem();
        return mcpListServers();
      })
      .then(setServers, () => onToast(t(failure)));
  const closeForm = () => {
    setFormOpen(false);
    setForm(EMPTY_MCP_FORM);
  };
  const add = () => {
    const config = configFromForm(form);
    if (!config) return;
    mcpAddServer(config)
      .then(() => {
        syncTools();
        reloadProblem();
        return mcpListServers();
      })
      .then(
        (listed) => {
          setServers(listed);
          closeForm();
          onToast(t("mcp.addSuccess"));
        },
        () => onToast(t("mcp.addFailed")),
      );
  };

  return (
    <div className="mcp-page">
      {problem && (
        <div className="mcp-file-problem" role="alert">
          {problem}
        </div>
      )}
      {servers.length === 0 && !formOpen && <div className="mcp-empty">No MCP servers configured</div>}
      {servers.map((server) => (
        <ServerRow
          key={server.id}
          server={server}
          onRestart={() => act(() => mcpRestartServer(server.id), "mcp.restartFailed")}
          onRemove={() => act(() => mcpRemoveServer(server.id), "mcp.removeFailed")}
        />
      ))}
      {formOpen ? (
        <ServerForm form={form} onChange={setForm} onCancel={closeForm} onAdd={add} />
      ) : (
        <button type="button" className="git-btn mcp-add-open" onClick={() => setFormOpen(true)}>
          + {t("mcp.addServer")}
        </button>
      )}
    </div>
  );
}
