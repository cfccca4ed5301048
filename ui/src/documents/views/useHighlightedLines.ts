// The highlighted lines of a code file, null until the worker has answered
// (or when it cannot highlight). One worker a text, stopped when the text,
// the language or the view goes.
import { useEffect, useState } from "react";

export function useHighlightedLines(text: string, language: string): string[] | null {
  const [answer, setAnswer] = useState<{ text: string; language: string; lines: string[] | null } | null>(null);
  useEffect(() => {
    const worker = new Worker(new URL("./highlight.worker.ts", import.meta.url), { type: "module" });
    worker.onmessage = (event: MessageEvent<string[] | null>) => {
      setAnswer({ text, language, lines: event.data });
      worker.terminate();
    };
    worker.onerror = () => worker.terminate();
    worker.postMessage({ text, language });
    return () => worker.terminate();
  }, [text, language]);
  // An answer for an earlier text is never shown with this one.
  return answer && answer.text === text && answer.language === language ? answer.lines : null;
}
