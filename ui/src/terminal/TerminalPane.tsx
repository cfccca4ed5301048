// One terminal emulator bound to one native session: mounting starts the
// session, unmounting kills it. Output is written one batch at a time, the
// next when the emulator has taken in the one before, and acknowledged then;
// the pane's size goes to the session whenever it changes while shown.
import { FitAddon } from "@xterm/addon-fit";
import { Unicode11Addon } from "@xterm/addon-unicode11";
import { WebLinksAddon } from "@xterm/addon-web-links";
import { Terminal } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import { useEffect, useRef } from "react";
import {
  listen,
  ptyAck,
  ptyKill,
  ptyResize,
  ptySourceEnv,
  ptySpawn,
  ptyWrite,
  releaseEventBytes,
  type EnvVar,
  type PtyDataEvent,
  type PtyExitEvent,
} from "../platform/nativeApi";
import { DEFAULT_SCHEME_ID, paletteFor } from "./colorSchemes";
import { OutputBatcher } from "./outputBatcher";
import { terminalKey } from "./terminalKeys";
import { syncScrollBarOncePerFrame } from "./scrollBarSync";

export interface TerminalPaneProps {
  sessionId: string;
  cwd: string;
  active: boolean;
  envVars?: EnvVar[];
  schemeId?: string;
  onClose?: () => void;
  // Ctrl+Shift+W in the pane.
  onCloseTab?: () => void;
}

const FONT_FAMILY = "'JetBrains Mono', 'Menlo', 'PingFang SC', 'Microsoft YaHei', 'Noto Sans CJK SC', monospace";
const EXPORT_DELAY_MS = 300;
const RESIZE_REPORT_DELAY_MS = 50;
const ignore = () => {};

export function TerminalPane(props: TerminalPaneProps) {
  const { sessionId, cwd, active, envVars, schemeId = DEFAULT_SCHEME_ID, onClose } = props;
  const element = useRef<HTMLDivElement>(null);
  const closeTab = useRef(props.onCloseTab);
  closeTab.current = props.onCloseTab;
  const frame = useRef<HTMLDivElement>(null);
  const terminal = useRef<{ term: Terminal; fit: FitAddon } | null>(null);
  const schemeRef = useRef(schemeId);
  schemeRef.current = schemeId;

  useEffect(() => {
    const host = element.current;
    if (!host) return;
    const term = new Terminal({
      fontSize: 13,
      fontFamily: FONT_FAMILY,
      cursorBlink: true,
      scrollback: 5000,
      theme: paletteFor(schemeRef.current),
      allowProposedApi: true,
    });
    const fit = new FitAddon();
    term.loadAddon(fit);
    term.loadAddon(new WebLinksAddon());
    // Emoji and other wide characters take two cells, as the shell counts them.
    term.loadAddon(new Unicode11Addon());
    term.unicode.activeVersion = "11";
    term.open(host);
    syncScrollBarOncePerFrame(term);
    fit.fit();
    terminal.current = { term, fit };

    let disposed = false;
    const timers = new Set<ReturnType<typeof setTimeout>>();
    const later = (callback: () => void, ms: number) => {
      const timer = setTimeout(() => {
        timers.delete(timer);
        if (!disposed) callback();
      }, ms);
      timers.add(timer);
    };
    // Written output is acknowledged once the emulator has taken it in, so the
    // host sends no more than the pane keeps up with.
    const output = new OutputBatcher(
      (bytes, written) =>
        term.write(bytes, () => {
          if (disposed) return;
          void ptyAck(sessionId, bytes.length).catch(ignore);
          written();
        }),
      releaseEventBytes,
    );
    const encoder = new TextEncoder();
    term.attachCustomKeyEventHandler((event) => {
      const key = terminalKey(event);
      if (key === "program") return true;
      if (event.type !== "keydown") return false;
      if (key === "closeTab") {
        event.preventDefault();
        closeTab.current?.();
      } else if (key === "copy" && term.hasSelection()) {
        event.preventDefault();
        void navigator.clipboard.writeText(term.getSelection()).catch(ignore);
      }
      return false;
    });
    // A Ctrl key the emulator has no code for still belongs to the program:
    // it must not reach the window's shortcuts or accelerators. Ctrl+Alt is
    // left alone, as AltGr, whose characters arrive after the key.
    const keepCtrlKeys = (event: KeyboardEvent) => {
      if (terminalKey(event) !== "program" || !event.ctrlKey || event.altKey) return;
      event.preventDefault();
      event.stopPropagation();
    };
    host.addEventListener("keydown", keepCtrlKeys);
    const input = term.onData((data) => void ptyWrite(sessionId, encoder.encode(data)).catch(ignore));

    const subscriptions = Promise.all([
      listen<PtyDataEvent>("pty-data", ({ payload }) => {
        if (payload.session_id === sessionId) output.push(payload.data);
      }),
      listen<PtyExitEvent>("pty-exit", ({ payload }) => {
        if (payload.session_id !== sessionId) return;
        output.flush();
        term.write("\r\n\x1b[90m[Process exited]\x1b[0m\r\n");
      }),
    ]);
    const variables = envVars ?? [];
    void subscriptions.then(async () => {
      if (disposed) return;
      try {
        await ptySpawn(cwd, sessionId, variables);
      } catch (error) {
        if (!disposed) term.write(`\r\n\x1b[31mTerminal start failed: ${String(error)}\x1b[0m\r\n`);
        return;
      }
      // The values go through a file the shell sources, never through the
      // screen or the transcript.
      if (variables.length > 0) later(() => void ptySourceEnv(sessionId, variables).catch(ignore), EXPORT_DELAY_MS);
    }, ignore);

    const sizes = new ResizeObserver(() => {
      if (!host.isConnected || host.clientWidth === 0) return;
      fit.fit();
      later(() => {
        term.scrollToBottom();
        void ptyResize(sessionId, term.cols, term.rows).catch(ignore);
      }, RESIZE_REPORT_DELAY_MS);
    });
    sizes.observe(host);

    return () => {
      disposed = true;
      timers.forEach(clearTimeout);
      output.cancel();
      input.dispose();
      sizes.disconnect();
      host.removeEventListener("keydown", keepCtrlKeys);
      void subscriptions.then((stops) => stops.forEach((stop) => stop()), ignore);
      void ptyKill(sessionId).catch(ignore);
      terminal.current = null;
      term.dispose();
    };
  }, [sessionId, cwd, envVars]);

  useEffect(() => {
    if (!active) return;
    const timer = setTimeout(() => {
      terminal.current?.fit.fit();
      terminal.current?.term.focus();
    }, 0);
    return () => clearTimeout(timer);
  }, [active]);

  useEffect(() => {
    // The pane's margin takes the terminal's background too.
    const apply = () => {
      const palette = paletteFor(schemeId);
      if (terminal.current) terminal.current.term.options.theme = palette;
      if (frame.current) frame.current.style.background = palette.background ?? "";
    };
    apply();
    if (schemeId !== DEFAULT_SCHEME_ID) return;
    const watch = new MutationObserver(apply);
    watch.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
    return () => watch.disconnect();
  }, [schemeId]);

  return (
    <div ref={frame} className="terminal-pane" style={{ display: active ? "block" : "none" }} data-session={sessionId}>
      <div ref={element} className="terminal-pane-screen" />
      {onClose && (
        <button
          type="button"
          className="terminal-pane-close"
          title="Close pane"
          aria-label="Close pane"
          onClick={(event) => {
            event.stopPropagation();
            onClose();
          }}
        >
          ×
        </button>
      )}
    </div>
  );
}
