// The host's native file and message dialogs.
import { invoke } from "./core";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
  directory?: boolean;
  multiple?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface MessageDialogOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
  buttons?: string[];
}

// The chosen path (a list when `multiple`), or null when cancelled.
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke("framework:dialog_open", { ...options });
}

// The chosen path, or null when cancelled.
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke("framework:dialog_save", { ...options });
}

// The index of the pressed button, or null when the dialog was dismissed.
export function message(text: string, options: MessageDialogOptions = {}): Promise<number | null> {
  return invoke("framework:dialog_message", { ...options, message: text });
}
