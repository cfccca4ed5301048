// The main window: the frame's state and layout, toasts, view modes,
// developer mode, menu actions, keyboard shortcuts, the initial document, the
// update banner and the export run. The documents area, the editor, the chat
// panel and the developer panels plug in at the places marked "Plug-in".
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { EnterpriseLoginDialog } from "../account/EnterpriseLoginDialog";
import { resolveChatPath } from "../assistant/chatText";
import { followPythonSetup } from "../assistant/pythonSetupProgress";
import { ShellConfirmDialog } from "../assistant/ShellConfirmDialog";
import { ConflictDialog } from "../documents/ConflictDialog";
import { DataSettingsTab } from "../documents/DataSettingsTab";
import { canEditState, kindOfState, showsWelcome } from "../documents/documentStore";
import { FileTreeSidebar } from "../documents/FileTreeSidebar";
import { NewFileDialog } from "../documents/NewFileDialog";
import { SnapshotTimeline } from "../documents/SnapshotTimeline";
import { documentText, isTextKind } from "../documents/fileKinds";
import { FindInDocumentBar } from "../documents/editor/FindInDocumentBar";
import { useDocuments } from "../documents/useDocuments";
import { useI18n } from "../i18n";
import { AboutDialog } from "./AboutDialog";
import { loadStoredTheme, THEME_STORAGE_KEY, WelcomeDocument } from "./boot";
import { BusyOverlay } from "./BusyOverlay";
import { deferred, useMountedOnceOpened } from "./deferred";
import { DevConsole } from "./DevConsole";
import { runExport, type ExportFormat, type Exporter } from "./exportRun";
import { initialFileAnswer } from "./initialFile";
import { listen, loadSettings } from "./nativeApi";
import { updateSettings } from "./settingsFile";
import { loadCjkFontsWhenShown } from "../styles/cjkFonts";
import { SettingsDialog } from "./SettingsDialog";
import { matchShortcut, MENU_ACTIONS, type FrameAction } from "./shortcuts";
import { isThemeId, type ThemeId } from "./themes";
import { ToastStack } from "./ToastStack";
import { useToasts } from "./toasts";
import { Toolbar } from "./Toolbar";
import { UpdateBanner } from "./UpdateBanner";
import { useGitState } from "./useGitState";
import { useUpdate } from "./useUpdate";
import { cycleViewMode as nextViewMode, viewModeAfterResize, type ViewMode } from "./viewMode";
import { WelcomeScreen } from "./WelcomeScreen";
import { ProvidersTab } from "../terminal/ProvidersTab";
import { useHomeDir } from "../terminal/useHomeDir";

export const DEV_MODE_STORAGE_KEY = "quirel-devmode";

// Loaded on first use: the welcome screen shows none of them.
const ContentView = deferred(() => import("../documents/ContentView").then((module) => module.ContentView));
const TerminalPanel = deferred(() => import("../terminal/TerminalPanel").then((module) => module.TerminalPanel));
const GitPanel = deferred(() => import("../git/GitPanel").then((module) => module.GitPanel));
// Loaded once the page is ready and mounted when first opened, then kept:
// mounted hidden from the start, it held about 5 MiB of the page while
// nobody used it.
const ChatPanel = deferred(() => import("../assistant/ChatPanel").then((module) => module.ChatPanel));
const exportDocument: Exporter = (...args) =>
  import("../documents/export/exportDocument").then((module) => module.exportDocument(...args));

// Marks the page ready, then brings in what the first screen does not show.
function reportReady(mountHiddenDialogs: () => void) {
  document.documentElement.dataset.ready = "1";
  mountHiddenDialogs();
  void ChatPanel.load().catch(() => {});
  loadCjkFontsWhenShown();
}

export function MainApp() {
  const { t } = useI18n();
  const { toasts, showToast, dismissToast } = useToasts();

  // Frame state.
  const [themeId, setThemeId] = useState<ThemeId>(loadStoredTheme);
  const [sidebarOpen, setSidebarOpen] = useState(true);
  const [viewMode, setViewMode] = useState<ViewMode>("preview");
  const [exporting, setExporting] = useState(false);
  const [exportProgress, setExportProgress] = useState("");
  const currentExport = useRef<AbortController | null>(null);
  const [devMode, setDevMode] = useState(() => localStorage.getItem(DEV_MODE_STORAGE_KEY) === "true");
  const [aiPanelOpen, setAiPanelOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [devConsoleOpen, setDevConsoleOpen] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);
  const [enterpriseLoginOpen, setEnterpriseLoginOpen] = useState(false);
  const [gitPanelOpen, setGitPanelOpen] = useState(false);
  const [findOpen, setFindOpen] = useState(false);
  const [terminalOpen, setTerminalOpen] = useState(true);
  const homeDir = useHomeDir();
  const gitPanelMounted = useMountedOnceOpened(gitPanelOpen, GitPanel.load);
  const { update, installing, later, install } = useUpdate();

  const [dragging, setDragging] = useState(false);
  const [initialShown, setInitialShown] = useState(false);
  const [startedUp, setStartedUp] = useState(false);
  const [chatPanelKept, setChatPanelKept] = useState(false);
  if (aiPanelOpen && !chatPanelKept) setChatPanelKept(true);

  // Set by the chat panel while a turn is under way.
  const aiBusy = useRef(false);
  // The chat panel's own find, for Find while the focus is in the panel.
  const chatFind = useRef<(() => void) | null>(null);

  // The documents area: the document state and its handlers.
  const { state: doc, store: documents } = useDocuments(
    {
      t,
      showToast,
      showPreview: () => setViewMode("preview"),
      openSidebar: () => setSidebarOpen(true),
      isAiBusy: () => aiBusy.current,
      setDragging,
    },
    WelcomeDocument,
  );
  const { currentFile, currentDir, currentFilePath, content, hasUnsavedChanges } = doc;
  const isViewingHistory = doc.activeSnapshotId !== null;
  const git = useGitState(currentDir, devMode);
  const loading = doc.loading || exporting;

  const isEditing = viewMode !== "preview";
  const kind = kindOfState(doc);
  const canEdit = canEditState(doc);
  const isMarkdown = kind === "markdown";
  const htmlPreview = kind === "html" && !isEditing;

  // Theme: the stored one applies at once; a valid one from the settings
  // file replaces it. Every change goes to both places.
  useEffect(() => {
    loadSettings().then(
      (settings) => isThemeId(settings.theme) && setThemeId(settings.theme),
      () => {},
    );
  }, []);
  useEffect(() => {
    document.documentElement.dataset.theme = themeId === "dark" ? "dark" : "";
    localStorage.setItem(THEME_STORAGE_KEY, themeId);
    updateSettings({ theme: themeId }).catch(() => {});
  }, [themeId]);

  const cycleViewMode = () => {
    const next = nextViewMode({ viewMode, isViewingHistory, canEdit, hasDocumentPath: currentFilePath !== "" });
    if (next === "openFirst") showToast(t("toast.openFirst"), "warning");
    else if (next) setViewMode(next);
  };

  const toggleDevMode = () => {
    const on = !devMode;
    setDevMode(on);
    localStorage.setItem(DEV_MODE_STORAGE_KEY, String(on));
    if (on) setTerminalOpen(true);
  };

  const exportAs = (format: ExportFormat) => {
    void runExport(
      { format, isMarkdown, text: documentText(content), themeId, name: currentFilePath || currentFile || "document" },
      {
        exporter: exportDocument,
        showToast,
        translate: t,
        setLoading: setExporting,
        setProgress: setExportProgress,
        setCurrentExport: (controller) => {
          currentExport.current = controller;
        },
      },
    );
  };

  const openFromPanel = () => void documents.openFromPanel();

  const actions: Partial<Record<FrameAction, () => void>> = {
    toggleTerminal: () => setTerminalOpen((open) => !open),
    openFromPanel,
    saveDocument: () => void documents.saveDocument(),
    cycleViewMode,
    exportPdf: () => exportAs("PDF"),
    exitEditing: () => setViewMode("preview"),
    toggleDevMode,
    toggleDevConsole: () => setDevConsoleOpen((open) => !open),
    openSettings: () => setSettingsOpen(true),
    openAbout: () => setAboutOpen(true),
    // Find acts where the focus is: the chat panel searches its messages.
    toggleFind: () => {
      if (chatFind.current && document.activeElement?.closest(".ai-panel")) chatFind.current();
      else setFindOpen((open) => !open);
    },
  };
  // Listeners registered once call the newest handlers through these.
  const latest = useRef({ actions, isEditing, devMode, viewMode });
  latest.current = { actions, isEditing, devMode, viewMode };

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      // An Escape that closed a find bar, a drop-down or a dialog did its one thing.
      if (event.key === "Escape" && event.defaultPrevented) return;
      const { actions, isEditing, devMode } = latest.current;
      const match = matchShortcut(event, { isEditing, devMode });
      if (!match) return;
      if (match.preventDefault) event.preventDefault();
      if (match.action) actions[match.action]?.();
    };
    const onResize = () => {
      const { viewMode } = latest.current;
      const next = viewModeAfterResize(window.innerWidth, viewMode);
      if (next !== viewMode) setViewMode(next);
    };
    document.addEventListener("keydown", onKeyDown);
    window.addEventListener("resize", onResize);
    return () => {
      document.removeEventListener("keydown", onKeyDown);
      window.removeEventListener("resize", onResize);
    };
  }, []);

  // Start-up: menu actions, documents opened by the system and the initial
  // document. The page reports ready once the listeners are in place and the
  // initial document is on screen; the dialogs kept hidden until opened
  // mount after that.
  useEffect(() => {
    let live = true;
    const subscriptions = Promise.all([
      listen<string>("menu-action", ({ payload }) => {
        const action = MENU_ACTIONS.get(payload);
        if (action) latest.current.actions[action]?.();
      }),
      listen<string>("file-open", ({ payload }) => void documents.openDocument(payload)),
      followPythonSetup(),
    ]);
    // A document or folder to start with is shown complete when ready.
    const takeInitialFile = async () => {
      const path = await initialFileAnswer();
      if (!path || !live) return false;
      const views = [ContentView.load(), latest.current.devMode ? TerminalPanel.load() : null];
      await Promise.all([documents.openPath(path), ...views]);
      return true;
    };
    subscriptions
      .then(takeInitialFile)
      .catch(() => false)
      .then((opened) => {
        // The opening resolves before React has rendered the store's last
        // change: ready then waits for the render that shows it.
        if (opened && live) setInitialShown(true);
        else reportReady(() => live && setStartedUp(true));
      });
    return () => {
      live = false;
      subscriptions.then((stops) => stops.forEach((stop) => stop()));
    };
  }, [documents]);

  useLayoutEffect(() => {
    if (initialShown) reportReady(() => setStartedUp(true));
  }, [initialShown]);

  const showWelcome = showsWelcome(doc);

  return (
    <div style={{ display: "flex", flexDirection: "column", height: "100%" }}>
      <Toolbar
        onToggleSidebar={() => setSidebarOpen((open) => !open)}
        currentFile={currentFile}
        currentDir={currentDir}
        currentFilePath={currentFilePath}
        onExport={exportAs}
        onNavigateDir={documents.enterWorkspace}
        isViewingHistory={isViewingHistory}
        onBackToLatest={() => void documents.showSnapshot(null)}
        isEditing={isEditing}
        viewMode={viewMode}
        onToggleEdit={cycleViewMode}
        hasUnsavedChanges={hasUnsavedChanges}
        onOpenFile={openFromPanel}
        onOpenFilePath={(path) => void documents.openDocument(path)}
        isReadOnly={doc.readOnly || !canEdit}
        loading={loading}
        devMode={devMode}
        onToggleDevMode={toggleDevMode}
        onToggleTerminal={actions.toggleTerminal}
        onOpenGitPanel={() => setGitPanelOpen(true)}
        onToggleDevConsole={() => setDevConsoleOpen((open) => !open)}
        onToggleAI={() => setAiPanelOpen((open) => !open)}
        aiPanelOpen={aiPanelOpen}
        onOpenSettings={() => setSettingsOpen(true)}
      />

      <main role="main" style={{ display: "flex", flex: 1, minHeight: 0, paddingTop: 52 }}>
        {showWelcome ? (
          <WelcomeScreen
            recentDirs={doc.recentDirs}
            onOpenDir={documents.enterWorkspace}
            onOpen={openFromPanel}
          />
        ) : (
          <>
            <aside
              style={{
                width: sidebarOpen ? 220 : 0,
                minWidth: sidebarOpen ? 220 : 0,
                transition: "width 250ms ease-in-out, min-width 250ms ease-in-out",
                background: "var(--sidebar-bg)",
                borderRight: sidebarOpen ? "1px solid var(--border-s)" : "none",
                overflow: "hidden",
              }}
            >
              <FileTreeSidebar
                open={sidebarOpen}
                currentFilePath={currentFilePath}
                files={doc.files}
                currentDir={currentDir}
                {...git}
                onSelectFile={(path) => void documents.openDocument(path)}
                onNewFile={documents.onNewFile}
                onNewFolder={documents.onNewFolder}
                onRename={(path, name) => void documents.onRename(path, name)}
                onDelete={(path) => void documents.onDelete(path)}
                onCopyPath={(path) => void documents.onCopyPath(path)}
                onSwitchDir={(path) => void documents.onSwitchDir(path)}
                onOpenGitPanel={() => setGitPanelOpen(true)}
              />
            </aside>
            <div style={{ display: "flex", flexDirection: "column", flex: 1, minWidth: 0, overflow: "hidden", position: "relative" }}>
              {loading && <BusyOverlay progress={exportProgress} onCancel={() => currentExport.current?.abort()} />}
              <FindInDocumentBar visible={findOpen} onClose={() => setFindOpen(false)} />
              <ContentView
                content={content}
                themeId={themeId}
                editing={isEditing}
                viewMode={viewMode}
                onEdit={documents.editDocument}
                currentFilePath={currentFilePath}
                onExport={exportAs}
                onToggleEdit={cycleViewMode}
                canExport={isMarkdown}
                canEdit={canEdit}
                isReadOnly={doc.readOnly}
                isViewingHistory={isViewingHistory}
                onOpenDocument={(path) => void documents.openDocument(path)}
                opening={doc.loading}
              />
              {!htmlPreview &&
                (isTextKind(kind) ? (
                  <SnapshotTimeline
                    open
                    snapshots={doc.snapshots}
                    activeSnapshotId={doc.activeSnapshotId}
                    onSelectSnapshot={(id) => void documents.showSnapshot(id)}
                  />
                ) : (
                  <div
                    style={{
                      textAlign: "center",
                      fontSize: 12,
                      color: "var(--text-3)",
                      borderTop: "1px solid var(--border-s)",
                      padding: "8px 0",
                    }}
                  >
                    {t("timeline.notSupported")}
                  </div>
                ))}
              {devMode && (
                <TerminalPanel cwd={currentDir || homeDir} visible={terminalOpen} onOpenSettings={() => setSettingsOpen(true)} />
              )}
            </div>
          </>
        )}
      </main>

      {dragging && (
        <div className="drag-overlay">
          <div className="drag-overlay-text">{t("toast.dragHint")}</div>
        </div>
      )}
      <ToastStack toasts={toasts} onDismiss={dismissToast} />
      <ShellConfirmDialog />
      {update && <UpdateBanner version={update.version} installing={installing} onLater={later} onUpdate={install} />}
      {devMode && <DevConsole visible={devConsoleOpen} onClose={() => setDevConsoleOpen(false)} />}
      {doc.newEntry && (
        <NewFileDialog
          type={doc.newEntry}
          onConfirm={(name, template) => void documents.onConfirmNewEntry(name, template)}
          onCancel={documents.onCancelNewEntry}
        />
      )}
      {doc.conflict !== null && (
        <ConflictDialog
          fileName={doc.conflict}
          onKeepMine={documents.onKeepMine}
          onAcceptExternal={() => void documents.onAcceptExternal()}
          onDismiss={documents.onDismissConflict}
        />
      )}
      {gitPanelMounted && (
        <GitPanel
          cwd={currentDir}
          visible={gitPanelOpen}
          onToast={(message) => showToast(message)}
          onClose={() => setGitPanelOpen(false)}
        />
      )}
      {chatPanelKept && (
        <ChatPanel
          visible={aiPanelOpen}
          currentDir={currentDir}
          onClose={() => setAiPanelOpen(false)}
          onToast={showToast}
          busyRef={aiBusy}
          findRef={chatFind}
          onOpenFile={(path) => void documents.openDocument(resolveChatPath(currentDir, path))}
        />
      )}
      {(startedUp || settingsOpen) && (
        <SettingsDialog
          visible={settingsOpen}
          onClose={() => setSettingsOpen(false)}
          themeId={themeId}
          onSetTheme={setThemeId}
          onToast={showToast}
          renderDataPage={(props) => <DataSettingsTab {...props} />}
          onOpenEnterpriseLogin={() => setEnterpriseLoginOpen(true)}
          renderProvidersPage={(props) => <ProvidersTab {...props} />}
        />
      )}
      {(startedUp || enterpriseLoginOpen) && (
        <EnterpriseLoginDialog visible={enterpriseLoginOpen} onClose={() => setEnterpriseLoginOpen(false)} onToast={showToast} />
      )}
      {aboutOpen && <AboutDialog onClose={() => setAboutOpen(false)} />}
    </div>
  );
}
