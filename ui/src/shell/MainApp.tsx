// The main window's assembly: the top bar, the documents area, the chat panel,
// the developer panels and the dialogs, laid out around the frame's state
// (frameStore.ts) and the document state (documents/documentStore.ts). It
// wires the keyboard, the application menu and the start-up with the
// initial document.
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
import { WelcomeDocument } from "../platform/boot";
import { listen } from "../platform/nativeApi";
import { useToasts } from "../platform/toasts";
import { beforeExit } from "./beforeExit";
import { AboutDialog } from "./AboutDialog";
import { BusyOverlay } from "./BusyOverlay";
import { deferred, useMountedOnceOpened } from "./deferred";
import { DevConsole } from "./DevConsole";
import { initialFileAnswer, keepPagePlace, type PagePlace, placeBeforeReload } from "./initialFile";
import { loadCjkFontsWhenShown } from "../styles/cjkFonts";
import { SettingsDialog } from "./SettingsDialog";
import { ToastStack } from "./ToastStack";
import { Toolbar } from "./Toolbar";
import { UpdateBanner } from "./UpdateBanner";
import { useFrame, useFrameState } from "./useFrame";
import { useGitState } from "./useGitState";
import { useUpdate } from "./useUpdate";
import { WelcomeScreen } from "./WelcomeScreen";
import { ProvidersTab } from "../terminal/ProvidersTab";
import { useHomeDir } from "../terminal/useHomeDir";

// Loaded on first use: the welcome screen shows none of them.
const ContentView = deferred(() => import("../documents/ContentView").then((module) => module.ContentView));
const TerminalPanel = deferred(() => import("../terminal/TerminalPanel").then((module) => module.TerminalPanel));
const GitPanel = deferred(() => import("../git/GitPanel").then((module) => module.GitPanel));
// Loaded once the page is ready and mounted when first opened, then kept:
// mounted hidden from the start, it held about 5 MiB of the page while
// nobody used it.
const ChatPanel = deferred(() => import("../assistant/ChatPanel").then((module) => module.ChatPanel));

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
  const homeDir = useHomeDir();
  const { update, installing, later, install } = useUpdate();
  const [dragging, setDragging] = useState(false);
  const [initialShown, setInitialShown] = useState(false);
  const [startedUp, setStartedUp] = useState(false);

  // Set by the chat panel while a turn is under way.
  const aiBusy = useRef(false);
  // The chat panel's own find, for Find while the focus is in the panel.
  const chatFind = useRef<(() => void) | null>(null);

  // The documents area: the document state and its handlers. Its calls into
  // the frame come from events, once both stores exist.
  const { state: doc, store: documents } = useDocuments(
    {
      t,
      showToast,
      showPreview: () => frame.showPreview(),
      openSidebar: () => frame.setOpen("sidebar", true),
      isAiBusy: () => aiBusy.current,
      setDragging,
    },
    WelcomeDocument,
  );
  const { currentDir, currentFile, currentFilePath, content } = doc;
  const kind = kindOfState(doc);

  const frame = useFrame({
    t,
    showToast,
    shownDocument: () => ({
      isViewingHistory: doc.activeSnapshotId !== null,
      canEdit: canEditState(doc),
      hasDocumentPath: currentFilePath !== "",
      isMarkdown: kind === "markdown",
      text: documentText(content),
      name: currentFilePath || currentFile || "document",
    }),
    openFromPanel: () => void documents.openFromPanel(),
    saveDocument: () => void documents.saveDocument(),
    findInChat: () => {
      if (!chatFind.current || !document.activeElement?.closest(".ai-panel")) return false;
      chatFind.current();
      return true;
    },
  });
  const { themeId, viewMode, devMode, open, chatPanelKept, exporting, exportProgress } = useFrameState(frame);
  const git = useGitState(currentDir, devMode);
  const gitPanelMounted = useMountedOnceOpened(open.gitPanel, GitPanel.load);
  const isEditing = viewMode !== "preview";
  const htmlPreview = kind === "html" && !isEditing;
  const openDocument = (path: string) => void documents.openDocument(path);

  useEffect(frame.start, [frame]);
  // Nothing typed is lost when the app ends before the auto-save's delay.
  useEffect(() => beforeExit(documents.flushAutoSave), [documents]);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) =>
      frame.keyDown(event, event.target instanceof Element && event.target.closest(".terminal-pane") !== null);
    const onResize = () => frame.windowResized(window.innerWidth);
    document.addEventListener("keydown", onKeyDown);
    window.addEventListener("resize", onResize);
    return () => {
      document.removeEventListener("keydown", onKeyDown);
      window.removeEventListener("resize", onResize);
    };
  }, [frame]);

  // Start-up: menu actions, documents opened by the system and the initial
  // document. The page reports ready once the listeners are in place and the
  // initial document is on screen; the dialogs kept hidden until opened
  // mount after that.
  useEffect(() => {
    let live = true;
    const subscriptions = Promise.all([
      listen<string>("menu-action", ({ payload }) => frame.menuAction(payload)),
      listen<string>("file-open", ({ payload }) => void documents.openDocument(payload)),
      followPythonSetup(),
    ]);
    // A document or folder to start with is shown complete when ready: the
    // one the app was started with, or where a reloaded page was.
    const reopen = async (place: PagePlace) => {
      if (place.dir) await documents.openPath(place.dir);
      if (place.file) await documents.openDocument(place.file);
    };
    const takeInitialFile = async () => {
      const path = await initialFileAnswer();
      const place = path ? null : placeBeforeReload();
      if (!live || (!path && !place)) return false;
      const views = [ContentView.load(), frame.getState().devMode ? TerminalPanel.load() : null];
      const opening = path ? documents.openPath(path) : place && reopen(place);
      await Promise.all([opening, ...views]);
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
  }, [documents, frame]);

  useLayoutEffect(() => {
    if (initialShown) reportReady(() => setStartedUp(true));
  }, [initialShown]);

  useEffect(
    () =>
      documents.subscribe(() => {
        const { currentDir, currentFilePath } = documents.getState();
        keepPagePlace({ dir: currentDir, file: currentFilePath });
      }),
    [documents],
  );

  const showWelcome = showsWelcome(doc);

  return (
    <div className="frame">
      <Toolbar frame={frame} doc={doc} documents={documents} />

      {/* While the conflict dialog asks, the document behind it takes no keys. */}
      <main role="main" className="frame-main" inert={doc.conflict !== null}>
        {showWelcome ? (
          <WelcomeScreen recentDirs={doc.recentDirs} onOpenDir={documents.enterWorkspace} onOpen={frame.actions.openFromPanel} />
        ) : (
          <>
            <aside className={`frame-sidebar${open.sidebar ? " open" : ""}`}>
              <FileTreeSidebar
                open={open.sidebar}
                currentFilePath={currentFilePath}
                files={doc.files}
                currentDir={currentDir}
                {...git}
                onSelectFile={openDocument}
                onNewFile={documents.onNewFile}
                onNewFolder={documents.onNewFolder}
                onRename={(path, name) => void documents.onRename(path, name)}
                onDelete={(path) => void documents.onDelete(path)}
                onCopyPath={(path) => void documents.onCopyPath(path)}
                onSwitchDir={(path) => void documents.onSwitchDir(path)}
                onOpenGitPanel={() => frame.setOpen("gitPanel", true)}
              />
            </aside>
            <div className="frame-content">
              {(doc.loading || exporting) && <BusyOverlay progress={exportProgress} onCancel={frame.cancelExport} />}
              <FindInDocumentBar visible={open.find} onClose={() => frame.setOpen("find", false)} />
              {doc.notice && (
                <div className="document-notice" role="status">
                  {doc.notice}
                </div>
              )}
              <ContentView
                // Each document its own view, so that it opens at its top.
                key={currentFilePath || currentFile}
                content={content}
                themeId={themeId}
                editing={isEditing}
                viewMode={viewMode}
                onEdit={documents.editDocument}
                currentFilePath={currentFilePath}
                onExport={frame.exportAs}
                onToggleEdit={frame.cycleViewMode}
                canExport={kind === "markdown"}
                canEdit={canEditState(doc)}
                isReadOnly={doc.readOnly}
                isViewingHistory={doc.activeSnapshotId !== null}
                onOpenDocument={openDocument}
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
                  <div className="frame-timeline-unsupported">{t("timeline.notSupported")}</div>
                ))}
              {devMode && (
                <TerminalPanel cwd={currentDir || homeDir} visible={open.terminal} onOpenSettings={frame.actions.openSettings} />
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
      {devMode && <DevConsole visible={open.devConsole} onClose={() => frame.setOpen("devConsole", false)} />}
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
          visible={open.gitPanel}
          onToast={(message) => showToast(message)}
          onClose={() => frame.setOpen("gitPanel", false)}
        />
      )}
      {chatPanelKept && (
        <ChatPanel
          visible={open.aiPanel}
          currentDir={currentDir}
          onClose={() => frame.setOpen("aiPanel", false)}
          onToast={showToast}
          busyRef={aiBusy}
          findRef={chatFind}
          onOpenFile={(path) => openDocument(resolveChatPath(currentDir, path))}
        />
      )}
      {(startedUp || open.settings) && (
        <SettingsDialog
          visible={open.settings}
          onClose={() => frame.setOpen("settings", false)}
          themeId={themeId}
          onSetTheme={frame.setTheme}
          onToast={showToast}
          renderDataPage={(props) => <DataSettingsTab {...props} />}
          onOpenEnterpriseLogin={() => frame.setOpen("enterpriseLogin", true)}
          renderProvidersPage={(props) => <ProvidersTab {...props} />}
        />
      )}
      {(startedUp || open.enterpriseLogin) && (
        <EnterpriseLoginDialog visible={open.enterpriseLogin} onClose={() => frame.setOpen("enterpriseLogin", false)} onToast={showToast} />
      )}
      {open.about && <AboutDialog onClose={() => frame.setOpen("about", false)} />}
    </div>
  );
}
