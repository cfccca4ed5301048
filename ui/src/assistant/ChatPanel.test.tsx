import { act, cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost, type SentMessage } from "../framework/testHost";
import { ChatPanel, type ChatPanelProps } from "./ChatPanel";
import { HISTORY_KEY, SESSIONS_KEY } from "./storage";
import type { AiConfig } from "./types";

const config: AiConfig = {
  api_url: "http://127.0.0.1:9/v1",
  api_key: "sk",
  model: "tiny",
  temperature: 0.5,
  max_tokens: 256,
  system_prompt: "",
  base_prompt: "Work in {currentDir}.",
  search_api_key: "",
  search_provider: "",
  provider_keys: {},
};

// Under a loaded machine the panel may take seconds to reach a state: the
// waits below are for the state, and give up only long after.
configure({ asyncUtilTimeout: 10_000 });

type Answer = (message: SentMessage) => unknown;

// Answers by command; a pending ai_chat settles when the test says so.
function host(answers: Record<string, Answer | unknown> = {}) {
  type Envelope = { ok: boolean; value?: unknown; error?: string };
  let finishChat: (outcome: Envelope) => void = () => {};
  const sent = installFakeHost(async (message) => {
    if (message.cmd === "ai_chat" && !("ai_chat" in answers)) {
      return new Promise((resolve) => {
        finishChat = resolve;
      });
    }
    const answer = answers[message.cmd];
    const value = typeof answer === "function" ? (answer as Answer)(message) : answer;
    if (value instanceof Error) return { ok: false, error: value.message };
    return { ok: true, value: value ?? null };
  });
  return { sent, finishChat: (outcome: Envelope = { ok: true, value: null }) => act(() => finishChat(outcome)) };
}

function renderPanel(props: Partial<ChatPanelProps> = {}) {
  const all: ChatPanelProps = {
    visible: true,
    currentDir: "/work",
    onClose: vi.fn(),
    onToast: vi.fn(),
    onOpenFile: vi.fn(),
    busyRef: { current: false },
    ...props,
  };
  const view = render(<ChatPanel {...all} />);
  return { props: all, rerender: (more: Partial<ChatPanelProps>) => view.rerender(<ChatPanel {...all} {...more} />) };
}

const emit = (name: string, payload: unknown) => act(() => window.__quirel_event?.(name, payload));
const input = () => screen.getByRole("textbox", { name: "ai.title" }) as HTMLTextAreaElement;
const type = (text: string) => fireEvent.change(input(), { target: { value: text } });
const pressEnter = (init: KeyboardEventInit = {}) => fireEvent.keyDown(input(), { key: "Enter", ...init });
const chatCall = (sent: SentMessage[]) => sent.find((message) => message.cmd === "ai_chat");
const sessionOf = (sent: SentMessage[]) => chatCall(sent)!.args!.sessionId as string;

afterEach(async () => {
  cleanup();
  // Requests a panel posted just before it went still reach this test's host.
  await new Promise((resolve) => setTimeout(resolve, 0));
  removeFakeHost();
  localStorage.clear();
});

describe("ChatPanel", () => {
  it("opens the settings on a send without settings and keeps the text", async () => {
    const { sent } = host({ ai_load_config: null, ai_load_memories: [] });
    renderPanel();
    await waitFor(() => expect(sent.some((m) => m.cmd === "ai_load_config")).toBe(true));
    expect(input().disabled).toBe(true);
    fireEvent.change(input(), { target: { value: "hello" } });
    fireEvent.click(screen.getByText("ai.configModel", { selector: "button" }));
    expect(await screen.findByRole("dialog", { name: "aiConfig.title" })).toBeTruthy();
    expect(chatCall(sent)).toBeUndefined();
  });

  it("sends the composed list and streams the answer with a tool round into the conversation", async () => {
    const { sent, finishChat } = host({ ai_load_config: config, ai_load_memories: [{ content: "A", created_at: "" }] });
    const { props } = renderPanel();
    await waitFor(() => expect(input().disabled).toBe(false));
    type("  read a.md  ");
    pressEnter();
    await waitFor(() => expect(chatCall(sent)).toBeDefined());
    expect(input().value).toBe("");
    expect(chatCall(sent)!.args).toMatchObject({
      messages: [
        { role: "system", content: "Work in /work.\n\n\n\n## Memories\nA" },
        { role: "user", content: "read a.md" },
      ],
      config,
      deepMode: false,
      cwd: "/work",
      currentSkillId: "default",
    });
    // The panel marks itself busy in an effect, which may run after the request went out.
    await waitFor(() => expect(props.busyRef.current).toBe(true));

    const session = sessionOf(sent);
    const stream = (event_type: string, content = "") => emit("ai-stream", { session_id: session, event_type, content });
    stream("delta", "Looking");
    emit("ai-stream", { session_id: "another", event_type: "delta", content: "NOT MINE" });
    stream("tool_call", JSON.stringify({ arguments: '{"path":"a.md"}', id: "c1", name: "mcp__docs__read" }));
    stream("tool_result", JSON.stringify({ id: "c1", name: "mcp__docs__read", result: "# A" }));
    stream("delta", "It is **A**.");
    stream("done", "It is **A**.");
    await finishChat();

    expect(await screen.findByText("Looking")).toBeTruthy();
    expect(screen.getAllByText("docs / read")).toHaveLength(2);
    expect(screen.getByText("A", { selector: "strong" })).toBeTruthy();
    expect(screen.queryByText("NOT MINE")).toBeNull();
    // The answer shows before the effect that marks the panel idle runs.
    await waitFor(() => expect(props.busyRef.current).toBe(false));
    const stored = JSON.parse(localStorage.getItem(HISTORY_KEY)!);
    expect(stored.map((m: { role: string }) => m.role)).toEqual(["user", "assistant", "tool_call", "tool_result", "assistant"]);
  });

  it("applies the stream events that arrive between two frames in one go at the next frame", async () => {
    const frames: (() => void)[] = [];
    vi.stubGlobal("requestAnimationFrame", (run: () => void) => frames.push(run));
    try {
      const { sent } = host({ ai_load_config: config, ai_load_memories: [] });
      const { props } = renderPanel();
      await waitFor(() => expect(input().disabled).toBe(false));
      type("tell");
      pressEnter();
      await waitFor(() => expect(chatCall(sent)).toBeDefined());
      const session = sessionOf(sent);
      for (let i = 0; i < 500; i++) emit("ai-stream", { session_id: session, event_type: "delta", content: "ab" });
      emit("ai-stream", { session_id: session, event_type: "done", content: "" });
      expect(frames).toHaveLength(1);
      expect(screen.queryByText("ab".repeat(500))).toBeNull();
      expect(props.busyRef.current).toBe(true);
      act(() => frames[0]());
      expect(screen.getByText("ab".repeat(500))).toBeTruthy();
      expect(props.busyRef.current).toBe(false);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("never sends on Enter while an input method composes, nor on Shift+Enter", async () => {
    const { sent } = host({ ai_load_config: config, ai_load_memories: [] });
    renderPanel();
    await waitFor(() => expect(input().disabled).toBe(false));
    type("你好");
    pressEnter({ isComposing: true });
    pressEnter({ keyCode: 229 });
    pressEnter({ shiftKey: true });
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(chatCall(sent)).toBeUndefined();
    pressEnter();
    await waitFor(() => expect(chatCall(sent)).toBeDefined());
  });

  it("shows both the error entry and a toast when a turn fails", async () => {
    const { sent, finishChat } = host({ ai_load_config: config, ai_load_memories: [] });
    const { props } = renderPanel();
    await waitFor(() => expect(input().disabled).toBe(false));
    type("hi");
    pressEnter();
    await waitFor(() => expect(chatCall(sent)).toBeDefined());
    emit("ai-stream", { session_id: sessionOf(sent), event_type: "error", content: "Request failed (500)" });
    await finishChat({ ok: false, error: "Request failed (500)" });
    expect(await screen.findByText("⚠ Request failed (500)")).toBeTruthy();
    await waitFor(() => expect(props.onToast).toHaveBeenCalledWith("Request failed (500)"));
    expect(screen.getByRole("button", { name: "ai.sendMsg" })).toBeTruthy();
  });

  it("follows skill changes of its own session only", async () => {
    const { sent, finishChat } = host({ ai_load_config: config, ai_load_memories: [] });
    const { props } = renderPanel();
    await waitFor(() => expect(input().disabled).toBe(false));
    type("analyse");
    pressEnter();
    await waitFor(() => expect(chatCall(sent)).toBeDefined());
    emit("skill-changed", { session_id: "other", skill_id: "code_analysis", skill_name: "Code Analysis" });
    expect(screen.getByTitle("Active Skill: Default")).toBeTruthy();
    emit("skill-changed", { session_id: sessionOf(sent), skill_id: "deep_research", skill_name: "Deep Research" });
    expect(screen.getByTitle("Active Skill: Deep Research")).toBeTruthy();
    expect(props.onToast).toHaveBeenCalledWith("ai.skillChanged");
    await finishChat();
  });

  it("archives a chat on New Chat and restores it from the history, which keeps it", async () => {
    localStorage.setItem(HISTORY_KEY, JSON.stringify([{ role: "user", content: "first question" }, { role: "assistant", content: "answer" }]));
    host({ ai_load_config: config, ai_load_memories: [] });
    renderPanel();
    expect(screen.getByText("first question")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "ai.newChat" }));
    expect(screen.queryByText("first question")).toBeNull();
    expect(localStorage.getItem(HISTORY_KEY)).toBeNull();
    expect(JSON.parse(localStorage.getItem(SESSIONS_KEY)!)[0].title).toBe("first question");

    for (let round = 0; round < 2; round++) {
      fireEvent.click(screen.getByRole("button", { name: "More actions" }));
      fireEvent.click(screen.getByRole("menuitem", { name: "ai.chatHistory" }));
      fireEvent.click(screen.getByText("first question", { selector: ".ai-history-title" }));
    }
    expect(screen.getByText("answer")).toBeTruthy();
    expect(JSON.parse(localStorage.getItem(SESSIONS_KEY)!)).toHaveLength(1);
    expect(JSON.parse(localStorage.getItem(HISTORY_KEY)!)).toHaveLength(2);
  });

  it("notes a switch between two workspaces and reloads the folder notes", async () => {
    const { sent } = host({ ai_load_config: config, ai_load_memories: [] });
    const { rerender } = renderPanel({ currentDir: "/a/one" });
    rerender({ currentDir: "C:\\b\\two" });
    expect(await screen.findByText("ai.workspaceSwitched")).toBeTruthy();
    expect(sent.filter((m) => m.cmd === "ai_load_memories").map((m) => m.args!.dir)).toEqual(["/a/one", "C:\\b\\two"]);
  });

  it("compacts a long chat before sending and leaves one folder note after the turn", async () => {
    const history = Array.from({ length: 30 }, (_, i) => ({ role: i % 2 ? "assistant" : "user", content: `m${i}` }));
    localStorage.setItem(HISTORY_KEY, JSON.stringify(history));
    const { sent, finishChat } = host({
      ai_load_config: config,
      ai_load_memories: [],
      ai_summarize: (message: SentMessage) => (message.args!.maxTokens === 800 ? "SUMMARY" : "- NOTE"),
    });
    renderPanel();
    await waitFor(() => expect(input().disabled).toBe(false));
    type("one more");
    pressEnter();
    await waitFor(() => expect(chatCall(sent)).toBeDefined());
    const messages = chatCall(sent)!.args!.messages as { role: string; content: string }[];
    expect(messages).toHaveLength(11);
    expect(messages[0].content.endsWith("[Conversation History Summary]\nSUMMARY\n[End Summary — Recent messages follow]")).toBe(true);
    expect(messages[10]).toEqual({ role: "user", content: "one more" });

    emit("ai-stream", { session_id: sessionOf(sent), event_type: "done", content: "" });
    await finishChat();
    await waitFor(() => expect(sent.some((m) => m.cmd === "ai_save_memory")).toBe(true));
    expect(sent.find((m) => m.cmd === "ai_save_memory")!.args).toEqual({ dir: "/work", content: "- NOTE" });
    const afterSave = () => sent.slice(sent.findIndex((m) => m.cmd === "ai_save_memory")).map((m) => m.cmd);
    await waitFor(() => expect(afterSave()).toEqual(["ai_save_memory", "ai_load_memories"]));

    type("and another");
    pressEnter();
    await waitFor(() => expect(sent.filter((m) => m.cmd === "ai_chat")).toHaveLength(2));
    emit("ai-stream", { session_id: sessionOf(sent), event_type: "done", content: "" });
    await finishChat();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(sent.filter((m) => m.cmd === "ai_save_memory")).toHaveLength(1);

    // The chat restored at the next start keeps its mark: no second note.
    cleanup();
    const restarted = host({ ai_load_config: config, ai_load_memories: [], ai_summarize: () => "- NOTE" });
    renderPanel();
    await waitFor(() => expect(input().disabled).toBe(false));
    type("after a restart");
    pressEnter();
    await waitFor(() => expect(chatCall(restarted.sent)).toBeDefined());
    emit("ai-stream", { session_id: sessionOf(restarted.sent), event_type: "done", content: "" });
    await restarted.finishChat();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(restarted.sent.filter((m) => m.cmd === "ai_save_memory")).toHaveLength(0);
  });

  it("toasts the Deep switch each way and sends it", async () => {
    const { sent } = host({ ai_load_config: config, ai_load_memories: [] });
    const { props } = renderPanel();
    await waitFor(() => expect(input().disabled).toBe(false));
    fireEvent.click(screen.getByRole("button", { name: "Deep" }));
    fireEvent.click(screen.getByRole("button", { name: "Deep" }));
    expect(vi.mocked(props.onToast).mock.calls).toEqual([["ai.deepModeOn"], ["ai.deepModeOff"]]);
    fireEvent.click(screen.getByRole("button", { name: "Deep" }));
    type("go");
    pressEnter();
    await waitFor(() => expect(chatCall(sent)).toBeDefined());
    expect(chatCall(sent)!.args!.deepMode).toBe(true);
    expect((chatCall(sent)!.args!.messages as { content: string }[])[0].content).toContain("\n\n\n\n[Deep Analysis Mode]");
  });
});
