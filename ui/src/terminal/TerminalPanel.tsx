// The terminal panel along the bottom of the content area: tabs of up to four
// panes, a provider menu that opens tabs with a provider's variables, the
// transcript history with a viewer, colour schemes, split and full screen.
// Hiding the panel unmounts every pane, which ends every session.
import { useEffect, useRef, useState } from "react";
import { useI18n } from "../i18n";
import {
  deleteTerminalLog,
  listTerminalLogs,
  loadTerminalProviders,
  readTerminalLog,
  type TerminalLogEntry,
} from "../platform/nativeApi";
import { DEFAULT_SCHEME_ID, TERMINAL_COLOR_SCHEMES } from "./colorSchemes";
import { ClockIcon, ExpandIcon, EyeIcon, PlusIcon, SplitPaneIcon, TrashIcon } from "./icons";
import {
  closeTab,
  draggedHeight,
  folderName,
  HEIGHT_STORAGE_KEY,
  initialHeight,
  makeTab,
  MAX_PANES,
  MAX_TABS,
  newId,
  SCHEME_STORAGE_KEY,
  spansBothColumns,
  tabLabel,
  type TerminalTab,
} from "./panelState";
import { defaultProvider, type TerminalProvider } from "./providers";
import { TerminalLogViewer } from "./TerminalLogViewer";
import { TerminalPane } from "./TerminalPane";
import "./terminal.css";

export interface TerminalPanelProps {
  cwd: string;
  visible: boolean;
  onOpenSettings?: () => void;
}

type Menu = "provider" | "history" | "scheme" | null;

const TOAST_MS = 2500;
const HISTORY_ROWS = 20;
const ignore = () => {};

export function TerminalPanel({ cwd, visible, onOpenSettings }: TerminalPanelProps) {
  const { t } = useI18n();
  const [tabs, setTabs] = useState<TerminalTab[]>(() => [makeTab(cwd)]);
  const [active, setActive] = useState(0);
  const [height, setHeight] = useState(() => initialHeight(localStorage.getItem(HEIGHT_STORAGE_KEY)));
  const [fullscreen, setFullscreen] = useState(false);
  const [providers, setProviders] = useState<TerminalProvider[]>([]);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [menu, setMenu] = useState<Menu>(null);
  const [logs, setLogs] = useState<TerminalLogEntry[]>([]);
  const [viewer, setViewer] = useState<{ title: string; text: string } | null>(null);
  const [toast, setToast] = useState("");
  const stopDrag = useRef<(() => void) | null>(null);

  const loadProviders = (selectDefault: boolean) =>
    loadTerminalProviders().then((list) => {
      setProviders(list);
      if (selectDefault) setSelectedId(defaultProvider(list)?.id ?? null);
    }, ignore);

  useEffect(() => {
    void loadProviders(true);
    return () => stopDrag.current?.();
  }, []);

  useEffect(() => {
    if (!toast) return;
    const timer = setTimeout(() => setToast(""), TOAST_MS);
    return () => clearTimeout(timer);
  }, [toast]);

  if (!visible) return null;

  const current = tabs[active] ?? tabs[0];
  const selected = providers.find((provider) => provider.id === selectedId);

  const addTab = (provider?: TerminalProvider) => {
    if (tabs.length >= MAX_TABS) return false;
    setTabs([...tabs, makeTab(cwd, provider)]);
    setActive(tabs.length);
    return true;
  };
  const toggleMenu = (which: Exclude<Menu, null>) => {
    if (menu === which) return setMenu(null);
    setMenu(which);
    if (which === "provider") void loadProviders(false);
    if (which === "history") listTerminalLogs().then(setLogs, ignore);
  };
  const chooseProvider = (provider: TerminalProvider | null) => {
    setMenu(null);
    setSelectedId(provider?.id ?? null);
    if (provider && !addTab(provider)) setToast(t("terminal.maxTabs"));
  };
  const updateTab = (index: number, change: (tab: TerminalTab) => TerminalTab) =>
    setTabs((list) => list.map((tab, i) => (i === index ? change(tab) : tab)));
  // A tab closes while another one stays, from its "×" or its panes' Ctrl+Shift+W.
  const closeTabAt = (index: number) => {
    if (tabs.length < 2) return;
    const next = closeTab(tabs, index, active);
    setTabs(next.tabs);
    setActive(next.active);
  };
  const closePane = (tabIndex: number, paneId: string) =>
    updateTab(tabIndex, (tab) => ({ ...tab, panes: tab.panes.filter((pane) => pane !== paneId) }));
  const chooseScheme = (schemeId: string) => {
    updateTab(active, (tab) => ({ ...tab, schemeId }));
    localStorage.setItem(SCHEME_STORAGE_KEY, schemeId);
    setMenu(null);
  };
  const viewLog = (entry: TerminalLogEntry) => {
    setMenu(null);
    readTerminalLog(entry.filename).then((text) => setViewer({ title: folderName(entry.cwd), text }), ignore);
  };
  const deleteLog = (entry: TerminalLogEntry) =>
    deleteTerminalLog(entry.filename).then(
      () => setLogs((list) => list.filter((other) => other.filename !== entry.filename)),
      ignore,
    );

  const startDrag = (event: React.MouseEvent) => {
    const startY = event.clientY;
    const startHeight = height;
    let latest = height;
    const body = document.body.style;
    const saved = { userSelect: body.userSelect, cursor: body.cursor };
    body.userSelect = "none";
    body.cursor = "ns-resize";
    const move = (moved: MouseEvent) => {
      latest = draggedHeight(startHeight, startY, moved.clientY, window.innerHeight);
      setHeight(latest);
    };
    const finish = () => {
      document.removeEventListener("mousemove", move);
      document.removeEventListener("mouseup", release);
      body.userSelect = saved.userSelect;
      body.cursor = saved.cursor;
      stopDrag.current = null;
    };
    const release = () => {
      finish();
      localStorage.setItem(HEIGHT_STORAGE_KEY, String(Math.round(latest)));
    };
    document.addEventListener("mousemove", move);
    document.addEventListener("mouseup", release);
    stopDrag.current = finish;
  };

  return (
    <div
      className={`terminal-panel${fullscreen ? " fullscreen" : ""}`}
      style={fullscreen ? undefined : { height }}
      data-testid="terminal-panel"
    >
      {!fullscreen && <div className="terminal-drag-edge" onMouseDown={startDrag} />}
      <div className="terminal-tabbar">
        <div className="terminal-tabs" role="tablist">
          {tabs.map((tab, index) => (
            <div
              key={tab.id}
              role="tab"
              aria-selected={index === active}
              className={`terminal-tab${index === active ? " active" : ""}`}
              onClick={() => setActive(index)}
            >
              <span className="terminal-tab-label">{tabLabel(tab)}</span>
              {tabs.length > 1 && (
                <button
                  type="button"
                  className="terminal-tab-close"
                  aria-label={t("ai.close")}
                  onClick={(event) => {
                    event.stopPropagation();
                    closeTabAt(index);
                  }}
                >
                  ×
                </button>
              )}
            </div>
          ))}
          {tabs.length < MAX_TABS && (
            <button type="button" className="terminal-tool" title={t("terminal.newTab")} onClick={() => addTab(selected)}>
              <PlusIcon />
            </button>
          )}
        </div>
        <div className="terminal-tools">
          <div className="terminal-menu-anchor">
            <button
              type="button"
              className="terminal-tool terminal-provider-btn"
              title={t("terminal.provider")}
              onClick={() => toggleMenu("provider")}
            >
              {selected?.name ?? t("terminal.noProvider")} ▾
            </button>
            {menu === "provider" && (
              <div className="terminal-menu" role="menu">
                <button type="button" className="terminal-menu-item" onClick={() => chooseProvider(null)}>
                  {t("providers.none")}
                </button>
                {providers.map((provider) => (
                  <button
                    key={provider.id}
                    type="button"
                    className={`terminal-menu-item${provider.id === selectedId ? " selected" : ""}`}
                    onClick={() => chooseProvider(provider)}
                  >
                    {provider.name}
                  </button>
                ))}
                {onOpenSettings && (
                  <>
                    <div className="terminal-menu-separator" />
                    <button
                      type="button"
                      className="terminal-menu-item"
                      onClick={() => {
                        setMenu(null);
                        onOpenSettings();
                      }}
                    >
                      {t("providers.manage")}
                    </button>
                  </>
                )}
              </div>
            )}
          </div>
          <div className="terminal-menu-anchor">
            <button type="button" className="terminal-tool" title={t("terminal.history")} onClick={() => toggleMenu("history")}>
              <ClockIcon />
            </button>
            {menu === "history" && (
              <div className="terminal-menu terminal-history" role="menu">
                {logs.length === 0 && <div className="terminal-menu-empty">{t("terminal.noLogs")}</div>}
                {logs.slice(0, HISTORY_ROWS).map((entry) => (
                  <div key={entry.filename} className="terminal-history-row">
                    <div className="terminal-history-text">
                      <div className="terminal-history-title">
                        {folderName(entry.cwd)}
                        {entry.recovered && <span className="terminal-recovered">{t("terminal.recovered")}</span>}
                      </div>
                      <div className="terminal-history-meta">
                        {entry.started ? new Date(entry.started).toLocaleString() : "—"}
                        {entry.provider && ` · ${entry.provider}`}
                      </div>
                    </div>
                    <button type="button" className="terminal-tool" title={t("terminal.viewLog")} onClick={() => viewLog(entry)}>
                      <EyeIcon />
                    </button>
                    <button
                      type="button"
                      className="terminal-tool"
                      title={t("terminal.deleteLog")}
                      onClick={() => void deleteLog(entry)}
                    >
                      <TrashIcon />
                    </button>
                  </div>
                ))}
              </div>
            )}
          </div>
          <div className="terminal-menu-anchor">
            <button type="button" className="terminal-tool" title={t("terminal.colorScheme")} onClick={() => toggleMenu("scheme")}>
              <span className="terminal-swatch" style={{ background: "var(--bg)" }} />
            </button>
            {menu === "scheme" && (
              <div className="terminal-menu" role="menu">
                {TERMINAL_COLOR_SCHEMES.map((scheme) => (
                  <button
                    key={scheme.id}
                    type="button"
                    className={`terminal-menu-item${scheme.id === current.schemeId ? " selected" : ""}`}
                    onClick={() => chooseScheme(scheme.id)}
                  >
                    <span
                      className="terminal-swatch"
                      style={{ background: scheme.id === DEFAULT_SCHEME_ID ? "var(--bg)" : scheme.theme.background }}
                    />
                    {scheme.name}
                  </button>
                ))}
              </div>
            )}
          </div>
          <button
            type="button"
            className={`terminal-tool${current.panes.length > 1 ? " active" : ""}`}
            title={t("terminal.split")}
            disabled={current.panes.length >= MAX_PANES}
            onClick={() => updateTab(active, (tab) => ({ ...tab, panes: [...tab.panes, newId()] }))}
          >
            <SplitPaneIcon />
          </button>
          <button
            type="button"
            className={`terminal-tool${fullscreen ? " active" : ""}`}
            title={t("terminal.fullscreen")}
            onClick={() => setFullscreen(!fullscreen)}
          >
            <ExpandIcon />
          </button>
        </div>
      </div>
      <div className="terminal-body">
        {tabs.map((tab, tabIndex) => (
          <div
            key={tab.id}
            className={`terminal-grid${tab.panes.length > 1 ? " split" : ""}`}
            style={{ display: tabIndex === active ? "grid" : "none" }}
          >
            {tab.panes.map((pane, paneIndex) => (
              <div
                key={pane}
                className="terminal-cell"
                style={spansBothColumns(paneIndex, tab.panes.length) ? { gridColumn: "1 / span 2" } : undefined}
              >
                <TerminalPane
                  sessionId={pane}
                  cwd={tab.cwd}
                  active={tabIndex === active}
                  envVars={tab.envVars}
                  schemeId={tab.schemeId}
                  onClose={tab.panes.length > 1 ? () => closePane(tabIndex, pane) : undefined}
                  onCloseTab={() => closeTabAt(tabIndex)}
                />
              </div>
            ))}
          </div>
        ))}
      </div>
      {toast && <div className="terminal-toast">{toast}</div>}
      {viewer && (
        <TerminalLogViewer title={viewer.title} text={viewer.text} onClose={() => setViewer(null)} />
      )}
    </div>
  );
}
