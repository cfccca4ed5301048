// The vocabulary of document kinds: which view a file name gets, which
// highlighting language, and the record that carries a document to the view.

export type FileKind = "markdown" | "text" | "code" | "html" | "image" | "pdf" | "docx" | "xlsx" | "unknown";

const KIND_EXTENSIONS: Record<Exclude<FileKind, "unknown">, string[]> = {
  markdown: ["md", "markdown", "mdown", "mkd"],
  text: ["txt", "log", "csv"],
  code: [
    "js", "ts", "tsx", "jsx", "py", "rs", "go", "json", "yaml", "yml", "toml", "xml", "css", "sh", "sql", "c",
    "cpp", "h", "java", "rb", "properties", "ini", "conf", "cfg", "env", "gitignore", "dockerignore", "makefile",
    "dockerfile", "kt", "swift", "dart", "lua", "r", "scala", "groovy", "gradle", "vue", "svelte", "less", "scss",
    "sass",
  ],
  html: ["html"],
  image: ["png", "jpg", "jpeg", "gif", "svg", "webp", "bmp", "ico"],
  pdf: ["pdf"],
  docx: ["docx"],
  xlsx: ["xlsx", "xls"],
};

export const FileKindTable: ReadonlyMap<string, FileKind> = new Map(
  Object.entries(KIND_EXTENSIONS).flatMap(([kind, extensions]) =>
    extensions.map((extension) => [extension, kind as FileKind] as const),
  ),
);

export const HighlightLanguageTable: ReadonlyMap<string, string> = new Map(
  Object.entries({
    js: "javascript", ts: "typescript", tsx: "typescript", jsx: "javascript", py: "python", rs: "rust", go: "go",
    json: "json", yaml: "yaml", yml: "yaml", toml: "toml", xml: "xml", css: "css", html: "html", sh: "bash",
    sql: "sql", c: "c", cpp: "cpp", h: "c", java: "java", rb: "ruby", properties: "properties", ini: "ini",
    conf: "plaintext", cfg: "plaintext", env: "plaintext", gitignore: "plaintext", dockerignore: "plaintext",
    makefile: "makefile", dockerfile: "dockerfile", kt: "kotlin", swift: "swift", dart: "dart", lua: "lua", r: "r",
    scala: "scala", groovy: "groovy", gradle: "groovy", vue: "html", svelte: "html", less: "less", scss: "scss",
    sass: "scss", txt: "plaintext", log: "plaintext", csv: "plaintext",
  }),
);

// The text after the last ".", lower-cased; a leading dot counts (".gitignore").
export function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

export function fileKindOf(name: string): FileKind {
  return FileKindTable.get(extensionOf(name)) ?? "unknown";
}

// Text kinds are the ones that can be edited, saved and snapshotted.
export function isTextKind(kind: FileKind): boolean {
  return kind === "markdown" || kind === "text" || kind === "code" || kind === "html";
}

export function highlightLanguageOf(name: string): string | undefined {
  return HighlightLanguageTable.get(extensionOf(name));
}

export interface Sheet {
  name: string;
  rows: unknown[][];
  // Set when the sheet was too large to read whole: only its first rows are here.
  truncated?: boolean;
}

export type DocumentContent =
  | { type: "markdown" | "text" | "html"; text: string }
  | { type: "code"; text: string; language: string }
  | { type: "image"; src: string }
  | { type: "pdf"; src: string; data?: Uint8Array }
  | { type: "docx"; html: string }
  | { type: "xlsx"; sheets: Sheet[] };

export type TextContent = Extract<DocumentContent, { text: string }>;

export function carriesText(content: DocumentContent): content is TextContent {
  return "text" in content;
}

// The text of a content: its `text`, empty for the kinds without one.
export function documentText(content: DocumentContent): string {
  return carriesText(content) ? content.text : "";
}

// The content for a text of the given kind, named by `name` for its language.
export function textContentOf(kind: FileKind, text: string, name: string): DocumentContent {
  switch (kind) {
    case "markdown":
    case "html":
      return { type: kind, text };
    case "code":
      return { type: "code", text, language: highlightLanguageOf(name) ?? "plaintext" };
    default:
      return { type: "text", text };
  }
}
