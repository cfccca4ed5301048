// The document or folder the app was started with, asked for as the page
// starts rather than once the first screen has been painted, so that the
// host's answer is already there when the window takes it. The host hands it
// out once.
//
// A page loaded again after its web process died starts where it was: its
// folder and document are kept in the page's session storage, which outlives
// the web process but not the app.
import { getInitialFile } from "../platform/nativeApi";

export interface PagePlace {
  dir: string;
  file: string;
}

const PLACE_KEY = "quirel-page-place";

let asked: Promise<string | null> | null = null;

export function askForInitialFile(): void {
  asked ??= getInitialFile();
}

export function initialFileAnswer(): Promise<string | null> {
  const answer = asked ?? getInitialFile();
  asked = null;
  return answer;
}

function readPlace(): PagePlace | null {
  try {
    const place: unknown = JSON.parse(sessionStorage.getItem(PLACE_KEY) ?? "null");
    if (typeof place !== "object" || place === null) return null;
    const { dir, file } = place as Record<string, unknown>;
    if (typeof dir !== "string" || typeof file !== "string" || (!dir && !file)) return null;
    return { dir, file };
  } catch {
    return null;
  }
}

// Read as the page loads, before this page's own changes replace it.
const placeAtLoad = readPlace();

// Where the page was when its previous load ended, if it showed anything.
export function placeBeforeReload(): PagePlace | null {
  return placeAtLoad;
}

let keptPlace = "";

export function keepPagePlace(place: PagePlace): void {
  const text = JSON.stringify(place);
  if (text === keptPlace) return;
  keptPlace = text;
  try {
    sessionStorage.setItem(PLACE_KEY, text);
  } catch {
    // without session storage a reloaded page starts on the welcome screen
  }
}
