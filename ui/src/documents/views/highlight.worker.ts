// Highlights a code file apart from the page, so that a large file never
// holds up the window: the view shows the plain text until this answers.
import { highlightedLines } from "./highlightedLines";

self.onmessage = (event: MessageEvent<{ text: string; language: string }>) => {
  self.postMessage(highlightedLines(event.data.text, event.data.language));
};
