import { type ClipboardEvent, type KeyboardEvent, type MutableRefObject, useLayoutEffect, useRef } from "react";
import type { EditingField } from "./textOps";
import { type HeldSelection, EditingWindow } from "./editingWindow";

// WebKit lays out a text field's whole text on every edit: a key takes two
// frames at about 30 KB and ten at 100 KB. From this length on the editing
// area holds only the lines near the view and the rest of the text lives here.
export const WINDOWED_FROM_CHARS = 64_000;

export interface KeptSelection {
  text: string;
  selection: HeldSelection;
}

// Whether a document is edited through a window: decided as a view mode of a
// document starts, so that a text growing past the limit while typed keeps
// its field.
export function useWindowedEditing(text: string, documentKey: string): boolean {
  const decided = useRef<{ key: string; windowed: boolean } | null>(null);
  if (decided.current?.key !== documentKey) decided.current = { key: documentKey, windowed: text.length >= WINDOWED_FROM_CHARS };
  return decided.current.windowed;
}

export interface WindowedEditorProps {
  text: string;
  // False: the edit was refused and the text shown before comes back.
  onEdit: (text: string) => boolean | void;
  // Filled with the whole-text view of the editing area while it is shown.
  fieldRef: MutableRefObject<EditingField | null>;
  // The selection kept from the previous view mode of the same text.
  keptSelection: MutableRefObject<KeptSelection | null>;
  onKeyDown: (event: KeyboardEvent<HTMLTextAreaElement>) => void;
  onPaste: (event: ClipboardEvent<HTMLTextAreaElement>) => void;
}

// The editing area of a large document: a text field holding the lines near
// the view between spacers as high as the lines above and below them.
export function WindowedEditor({ text, onEdit, fieldRef, keptSelection, onKeyDown, onPaste }: WindowedEditorProps) {
  const wrapperRef = useRef<HTMLDivElement>(null);
  const topRef = useRef<HTMLDivElement>(null);
  const fieldElement = useRef<HTMLTextAreaElement>(null);
  const bottomRef = useRef<HTMLDivElement>(null);
  const mirrorRef = useRef<HTMLDivElement>(null);
  const view = useRef<EditingWindow | null>(null);
  const latestEdit = useRef(onEdit);
  latestEdit.current = onEdit;
  const latestText = useRef(text);
  latestText.current = text;
  // The length of the text this editor has just sent up, until the next
  // commit. A typed text is a concatenation (a rope) of the text around the
  // window and the window; comparing it, even with itself, copies all of it
  // (40 ms at 10 MB), so its echo is known by this mark instead.
  const sentLength = useRef<number | null>(null);

  useLayoutEffect(() => {
    const wrapper = wrapperRef.current;
    const pane = wrapper?.parentElement;
    const [top, field, bottom, mirror] = [topRef.current, fieldElement.current, bottomRef.current, mirrorRef.current];
    if (!wrapper || !pane || !top || !field || !bottom || !mirror) return;
    const current = new EditingWindow({ pane, wrapper, top, field, bottom, mirror }, text, (edited) => {
      sentLength.current = edited.length;
      if (latestEdit.current(edited) !== false) return;
      sentLength.current = null;
      queueMicrotask(() => view.current?.adopt(latestText.current));
    });
    view.current = current;
    const kept = keptSelection.current;
    current.open(kept && kept.text === text ? kept.selection : null);
    fieldRef.current = current.field();

    let frame = 0;
    const onScroll = () => {
      if (!frame) frame = requestAnimationFrame(() => ((frame = 0), current.follow()));
    };
    const onResize = () => current.refit();
    const onPointerUp = () => {
      if (!current.pointerDown) return;
      current.pointerDown = false;
      current.follow();
    };
    const onBeforeInput = (event: InputEvent) => current.beforeInput(event);
    const onComposition = (event: CompositionEvent) => {
      current.composing = event.type === "compositionstart";
    };
    pane.addEventListener("scroll", onScroll, { passive: true });
    window.addEventListener("resize", onResize);
    // A drag of the selected text ends without a pointerup.
    const pointerEnds = ["pointerup", "pointercancel", "dragend"];
    for (const type of pointerEnds) window.addEventListener(type, onPointerUp);
    field.addEventListener("beforeinput", onBeforeInput);
    field.addEventListener("compositionstart", onComposition);
    field.addEventListener("compositionend", onComposition);
    return () => {
      keptSelection.current = { text: current.text, selection: current.selection() };
      cancelAnimationFrame(frame);
      pane.removeEventListener("scroll", onScroll);
      window.removeEventListener("resize", onResize);
      for (const type of pointerEnds) window.removeEventListener(type, onPointerUp);
      field.removeEventListener("beforeinput", onBeforeInput);
      field.removeEventListener("compositionstart", onComposition);
      field.removeEventListener("compositionend", onComposition);
      current.dispose();
      if (fieldRef.current) fieldRef.current = null;
      view.current = null;
    };
    // The view is made once; later texts are adopted below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useLayoutEffect(() => {
    const current = view.current;
    const echo = sentLength.current === text.length;
    if (current && !echo && text !== current.text) current.adopt(text);
  }, [text]);
  // The edit sent up commits with the render it caused; nothing else runs
  // between the two.
  useLayoutEffect(() => {
    sentLength.current = null;
  });

  const keepFocus = (event: { preventDefault: () => void }) => event.preventDefault();
  return (
    <div ref={wrapperRef} className="md-editor-window">
      <div ref={topRef} className="md-editor-spacer" onMouseDown={keepFocus} />
      <textarea
        ref={fieldElement}
        className="md-editor"
        spellCheck={false}
        onChange={() => view.current?.input()}
        onKeyDown={(event) => {
          if (!view.current?.keyDown(event)) onKeyDown(event);
        }}
        onPaste={onPaste}
        onCopy={(event) => view.current?.clipboard(event, false)}
        onCut={(event) => view.current?.clipboard(event, true)}
        onPointerDown={() => view.current?.pointerPressed()}
      />
      <div ref={bottomRef} className="md-editor-spacer" onMouseDown={keepFocus} />
      <div ref={mirrorRef} className="md-editor md-editor-mirror" aria-hidden="true" />
    </div>
  );
}
