import {
  useCallback,
  useEffect,
  useRef,
  useState,
  useSyncExternalStore,
  type KeyboardEvent,
  type MouseEvent as ReactMouseEvent,
} from "react";
import { useI18n } from "../i18n";
import { folderName } from "../platform/paths";
import { aiChat, aiLoadConfig, aiLoadMemories, aiSaveConfig, aiSaveMemory, listen } from "../platform/nativeApi";
import { AiConfigDialog } from "./AiConfigDialog";
import "./assistant.css";
import { ChatHeader } from "./ChatHeader";
import { ChatInput } from "./ChatInput";
import { ChatMessageList } from "./ChatMessageList";
import { conversationText } from "./chatText";
import { HistoryDialog } from "./HistoryDialog";
import { pythonSetupShown, watchPythonSetup } from "./pythonSetupProgress";
import {
  archiveConversation,
  clampPanelWidth,
  clearHistory,
  loadHistory,
  loadNoteWritten,
  loadPanelWidth,
  loadSessions,
  saveHistory,
  saveNoteWritten,
  savePanelWidth,
  saveSessions,
} from "./storage";
import { frameQueue } from "./frameQueue";
import { applyStreamEvents, type StreamState } from "./streamReducer";
import { compactConversation, FOLDER_NOTE_MIN_MESSAGES, summarizeForMemory } from "./summaries";
import { composeSystemText, dialogueOf, needsCompaction, turnMessages } from "./turnMessages";
import type {
  AiConfig,
  AiStreamEvent,
  ArchivedChat,
  MemoryEntry,
  PanelMessage,
  SkillChangedEvent,
} from "./types";

export interface ChatPanelProps {
  visible: boolean;
  currentDir: string;
  onClose: () => void;
  onToast: (message: string) => void;
  onOpenFile: (path: string, line?: number) => void;
  busyRef: { current: boolean };
  // Set to the panel's own find toggle, for the window's Find (Ctrl+F from
  // the menu) while the focus is in the panel.
  findRef?: { current: (() => void) | null };
}

const DEFAULT_SKILL = { id: "default", name: "Default" };
// The conversation is stored once the answer has paused this long, and at
// the end of the turn: not for every piece of a streaming answer.
const HISTORY_SAVE_DELAY_MS = 1000;

// The assistant's side panel: one conversation at a time, streamed from the
// host, kept in the web view's storage with up to 20 archived chats.
export function ChatPanel({ visible, currentDir, onClose, onToast, onOpenFile, busyRef, findRef }: ChatPanelProps) {
  const { t } = useI18n();
  const [sessionId] = useState(() => crypto.randomUUID());
  const [stream, setStreamState] = useState<StreamState>(() => ({ messages: loadHistory(), buffer: "", streaming: false }));
  // The newest state, for the send that spans a whole turn.
  const streamRef = useRef(stream);
  const [input, setInput] = useState("");
  const [config, setConfig] = useState<AiConfig | null>(null);
  const [notes, setNotes] = useState<MemoryEntry[]>([]);
  const [sessions, setSessions] = useState<ArchivedChat[]>(loadSessions);
  const [deepMode, setDeepMode] = useState(false);
  const [skill, setSkill] = useState(DEFAULT_SKILL);
  const noteWritten = useRef(loadNoteWritten());
  const pythonProgress = useSyncExternalStore(watchPythonSetup, pythonSetupShown);
  const [searchOpen, setSearchOpen] = useState(false);
  const [searchQuery, setSearchQuery] = useState("");
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [historyOpen, setHistoryOpen] = useState(false);
  const [width, setWidth] = useState(loadPanelWidth);
  const endRef = useRef<HTMLDivElement>(null);

  const updateStream = useCallback((change: (state: StreamState) => StreamState) => {
    streamRef.current = change(streamRef.current);
    setStreamState(streamRef.current);
  }, []);
  const setMessages = (messages: PanelMessage[]) => updateStream((state) => ({ ...state, messages }));
  const [streamEvents] = useState(() =>
    frameQueue<AiStreamEvent>((events) => updateStream((state) => applyStreamEvents(state, events))),
  );
  const { messages, streaming } = stream;

  // Event handlers registered once reach the newest callbacks through this.
  const latest = useRef({ onToast, onOpenFile, t, visible });
  latest.current = { onToast, onOpenFile, t, visible };

  useEffect(() => {
    busyRef.current = streaming;
  }, [busyRef, streaming]);

  useEffect(() => {
    endRef.current?.scrollIntoView?.({ behavior: "smooth" });
    const save = () => (messages.length === 0 ? clearHistory() : saveHistory(messages));
    if (!streaming) return save();
    const timer = setTimeout(save, HISTORY_SAVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [messages, streaming]);

  useEffect(() => {
    aiLoadConfig().then(setConfig, () => {});
  }, []);

  useEffect(() => {
    let active = true;
    const subscriptions = Promise.all([
      listen<AiStreamEvent>("ai-stream", ({ payload }) => {
        if (active && payload.session_id === sessionId) streamEvents.push(payload);
      }),
      listen<SkillChangedEvent>("skill-changed", ({ payload }) => {
        if (!active || payload.session_id !== sessionId) return;
        setSkill({ id: payload.skill_id, name: payload.skill_name });
        latest.current.onToast(latest.current.t("ai.skillChanged", { skill: payload.skill_name }));
      }),
      listen<{ path: string }>("open-file-request", ({ payload }) => {
        if (active && payload.path) latest.current.onOpenFile(payload.path);
      }),
    ]);
    return () => {
      active = false;
      streamEvents.clear();
      subscriptions.then((stops) => stops.forEach((stop) => stop()));
    };
  }, [sessionId, streamEvents]);

  // Folder notes follow the workspace; a switch between two workspaces is
  // noted in the conversation while the panel is shown.
  const shownDir = useRef(currentDir);
  const notesDir = useRef("");
  useEffect(() => {
    const previous = shownDir.current;
    shownDir.current = currentDir;
    if (currentDir === "") return;
    notesDir.current = currentDir;
    aiLoadMemories(currentDir).then(
      (entries) => notesDir.current === currentDir && setNotes(entries),
      () => {},
    );
    if (previous !== "" && previous !== currentDir && latest.current.visible) {
      const notice = latest.current.t("ai.workspaceSwitched", { dir: folderName(currentDir) });
      updateStream((state) => ({ ...state, messages: [...state.messages, { role: "system", content: notice }] }));
    }
  }, [currentDir, updateStream]);

  const writeFolderNote = (settings: AiConfig, dir: string) => {
    const dialogue = dialogueOf(streamRef.current.messages);
    if (dialogue.length < FOLDER_NOTE_MIN_MESSAGES || dir === "" || noteWritten.current) return;
    noteWritten.current = true;
    saveNoteWritten(true);
    void summarizeForMemory(settings, dialogue).then(async (note) => {
      if (!note) return;
      await aiSaveMemory(dir, note).catch(() => {});
      const entries = await aiLoadMemories(dir).catch(() => null);
      if (entries && notesDir.current === dir) setNotes(entries);
    });
  };

  const send = async () => {
    const text = input.trim();
    if (text === "" || streamRef.current.streaming) return;
    if (!config) {
      setSettingsOpen(true);
      return;
    }
    const settings = config;
    const dir = currentDir;
    const conversation: PanelMessage[] = [...streamRef.current.messages, { role: "user", content: text }];
    updateStream(() => ({ messages: conversation, buffer: "", streaming: true }));
    setInput("");

    const systemText = composeSystemText(settings, dir, deepMode, notes);
    const candidates = dialogueOf(conversation);
    const compaction = needsCompaction(candidates) ? await compactConversation(settings, conversation) : null;
    try {
      await aiChat(sessionId, turnMessages(systemText, candidates, compaction?.summary ?? null), settings, deepMode, dir, skill.id);
      streamEvents.flush();
      writeFolderNote(settings, dir);
    } catch (error) {
      streamEvents.flush();
      updateStream((state) => ({ ...state, streaming: false }));
      onToast(typeof error === "string" ? error : t("ai.requestFailed"));
    }
  };

  // A conversation opened from the history and left as it was is there already.
  const archiveCurrent = () => {
    const conversation = streamRef.current.messages;
    if (!conversation.some((message) => message.role === "user")) return;
    const text = JSON.stringify(conversation);
    if (sessions.some((chat) => JSON.stringify(chat.messages) === text)) return;
    const archived = archiveConversation(sessions, conversation, crypto.randomUUID(), Date.now());
    setSessions(archived);
    saveSessions(archived);
  };

  const newChat = () => {
    archiveCurrent();
    setMessages([]);
    setSkill(DEFAULT_SKILL);
    noteWritten.current = false;
    clearHistory();
  };

  const openArchived = (chat: ArchivedChat) => {
    archiveCurrent();
    setMessages(chat.messages);
    noteWritten.current = false;
    saveNoteWritten(false);
    setHistoryOpen(false);
  };

  const deleteArchived = (id: string) => {
    const remaining = sessions.filter((chat) => chat.id !== id);
    setSessions(remaining);
    saveSessions(remaining);
  };

  const copyChat = () => {
    navigator.clipboard.writeText(conversationText(messages)).then(
      () => onToast(t("ai.copiedChat")),
      () => onToast("Copy failed"),
    );
  };

  const chooseConfig = (chosen: AiConfig) => {
    setConfig(chosen);
    aiSaveConfig(chosen).catch(() => {});
  };

  const closeSearch = () => {
    setSearchOpen(false);
    setSearchQuery("");
  };

  const toggleSearch = () => {
    if (searchOpen) closeSearch();
    else setSearchOpen(true);
  };
  if (findRef) findRef.current = toggleSearch;

  const onKeyDown = (event: KeyboardEvent) => {
    if ((event.metaKey || event.ctrlKey) && event.key.toLowerCase() === "f") {
      event.preventDefault();
      event.stopPropagation();
      toggleSearch();
    }
  };

  const startResize = (event: ReactMouseEvent) => {
    event.preventDefault();
    let frame = 0;
    let latestWidth = width;
    const body = document.body.style;
    const restore = { cursor: body.cursor, userSelect: body.userSelect };
    body.cursor = "col-resize";
    body.userSelect = "none";
    const onMove = (move: MouseEvent) => {
      latestWidth = clampPanelWidth(window.innerWidth - move.clientX, window.innerWidth);
      if (frame === 0) {
        frame = requestAnimationFrame(() => {
          frame = 0;
          setWidth(latestWidth);
        });
      }
    };
    const onUp = () => {
      cancelAnimationFrame(frame);
      setWidth(latestWidth);
      savePanelWidth(latestWidth);
      body.cursor = restore.cursor;
      body.userSelect = restore.userSelect;
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", onUp);
    };
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", onUp);
  };

  return (
    <aside
      className="ai-panel"
      style={{ width, right: visible ? 0 : -(width + 24) }}
      aria-label={t("ai.title")}
      aria-hidden={!visible}
      inert={!visible}
      onKeyDown={onKeyDown}
    >
      <div className="ai-resize-handle" onMouseDown={startResize} />
      <ChatHeader
        config={config}
        skillName={skill.name}
        notesCount={notes.length}
        hasEntries={messages.length > 0}
        onNewChat={newChat}
        onCopyChat={copyChat}
        onOpenHistory={() => setHistoryOpen(true)}
        onOpenSettings={() => setSettingsOpen(true)}
        onClose={onClose}
        onConfigChosen={chooseConfig}
      />
      <ChatMessageList
        messages={messages}
        streaming={streaming}
        configured={config !== null}
        searchOpen={searchOpen}
        searchQuery={searchQuery}
        onSearchQuery={setSearchQuery}
        onCloseSearch={closeSearch}
        onOpenFile={onOpenFile}
        onOpenSettings={() => setSettingsOpen(true)}
        currentDir={currentDir}
        endRef={endRef}
      />
      <ChatInput
        input={input}
        onInput={setInput}
        configured={config !== null}
        streaming={streaming}
        deepMode={deepMode}
        onDeepMode={setDeepMode}
        sessionId={sessionId}
        currentDir={currentDir}
        pythonProgress={pythonProgress}
        onSend={() => void send()}
        onToast={onToast}
      />
      {settingsOpen && (
        <AiConfigDialog config={config} onSave={setConfig} onClose={() => setSettingsOpen(false)} onToast={onToast} />
      )}
      {historyOpen && (
        <HistoryDialog sessions={sessions} onChoose={openArchived} onDelete={deleteArchived} onClose={() => setHistoryOpen(false)} />
      )}
    </aside>
  );
}
