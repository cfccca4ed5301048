// What the message list shows of tool calls and results: the tool's display
// name, collapsed blocks, the title of a Python code card and the file a
// write_file result offers to open.

export function toolDisplayName(name: string): string {
  if (!name.startsWith("mcp__")) return name;
  return name.slice("mcp__".length).replace("__", " / ");
}

export const RESULT_PREVIEW_CHARS = 2000;

export function resultPreview(result: string): string {
  return result.length > RESULT_PREVIEW_CHARS ? result.slice(0, RESULT_PREVIEW_CHARS) + "..." : result;
}

// At most this much of a text is laid out until the user asks for all of
// it: a line of megabytes would hold the page for seconds.
export const COLLAPSED_CHARS = 2000;

// The first `count` characters (UTF-16 units, a pair never split).
export function headOf(text: string, count: number): string {
  if (text.length <= count) return text;
  const end = /[\ud800-\udbff]/.test(text[count - 1]) ? count - 1 : count;
  return text.slice(0, end);
}

function lineBreaks(text: string, limit = Infinity): number {
  let count = 0;
  for (let at = text.indexOf("\n"); at >= 0 && count < limit; at = text.indexOf("\n", at + 1)) count++;
  return count;
}

// The lines a collapsible block shows while collapsed, or null when the text
// is short enough to show whole (N + 2 lines or fewer, and no more than
// COLLAPSED_CHARS characters).
export function collapsedLines(text: string, lines: number): string[] | null {
  if (text.length <= COLLAPSED_CHARS && lineBreaks(text, lines + 2) < lines + 2) return null;
  const head = headOf(text, COLLAPSED_CHARS).split("\n");
  return [...head.slice(0, lines), "..."];
}

export function lineCount(text: string): number {
  return lineBreaks(text) + 1;
}

// The Python source of a run_python call: its `code` member, else the
// arguments text itself.
export function pythonCode(argumentsText: string): string {
  try {
    const value: unknown = JSON.parse(argumentsText);
    if (typeof value === "object" && value !== null && !Array.isArray(value) && "code" in value) {
      const code = (value as { code: unknown }).code;
      if (typeof code === "string") return code;
    }
  } catch {
    // not JSON: the text is the code
  }
  return argumentsText;
}

// The command of a run_shell call, or null when its arguments hold none.
export function shellCommandOf(argumentsText: string): string | null {
  try {
    const value: unknown = JSON.parse(argumentsText);
    if (typeof value === "object" && value !== null && "command" in value) {
      const command = (value as { command: unknown }).command;
      if (typeof command === "string") return command;
    }
  } catch {
    // not JSON: shown as it is
  }
  return null;
}

export const PYTHON_TITLE_CHARS = 60;
export const PYTHON_FALLBACK_TITLE = "Python code";

export function pythonTitle(code: string): string {
  const lines = code.split("\n");
  const comment = lines.find((line) => /^\s*#(?!!)/.test(line));
  if (comment !== undefined) return comment.trim().replace(/^#+\s*/, "");
  const statement = lines.find((line) => {
    const trimmed = line.trim();
    return trimmed !== "" && !/^(import|from|#)/.test(trimmed);
  });
  if (statement !== undefined) return statement.trim().slice(0, PYTHON_TITLE_CHARS);
  return PYTHON_FALLBACK_TITLE;
}

const PREVIEWABLE = new Set(["html", "htm", "md", "txt", "json", "csv"]);

// The written file a write_file result offers to open, if it is a kind the
// preview shows.
export function writtenFileToPreview(toolName: string, result: string): string | null {
  const prefix = "File written: ";
  if (toolName !== "write_file" || !result.startsWith(prefix)) return null;
  const end = result.indexOf(" (", prefix.length);
  if (end < 0) return null;
  const path = result.slice(prefix.length, end);
  const dot = path.lastIndexOf(".");
  if (dot < 0) return null;
  return PREVIEWABLE.has(path.slice(dot + 1).toLowerCase()) ? path : null;
}
