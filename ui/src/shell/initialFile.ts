// The document or folder the app was started with, asked for as the page
// starts rather than once the first screen has been painted, so that the
// host's answer is already there when the window takes it. The host hands it
// out once.
import { getInitialFile } from "../platform/nativeApi";

let asked: Promise<string | null> | null = null;

export function askForInitialFile(): void {
  asked ??= getInitialFile();
}

export function initialFileAnswer(): Promise<string | null> {
  const answer = asked ?? getInitialFile();
  asked = null;
  return answer;
}
