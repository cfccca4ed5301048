// The starting templates of a new file and the name a confirmed dialog gives.

export interface NewFileTemplate {
  label: string;
  extension: string;
  content: string;
}

// "Empty" shows as the dictionary's newFile.emptyFile.
export const NEW_FILE_TEMPLATES: readonly NewFileTemplate[] = [
  { label: "Empty", extension: ".txt", content: "" },
  { label: "Markdown", extension: ".md", content: "# New Document\n\n" },
  { label: "JSON", extension: ".json", content: "{\n  \n}\n" },
  {
    label: "HTML",
    extension: ".html",
    content: "<!DOCTYPE html>\n<html>\n<head><title></title></head>\n<body>\n\n</body>\n</html>\n",
  },
  { label: "CSS", extension: ".css", content: "" },
  { label: "JavaScript", extension: ".js", content: "" },
  { label: "TypeScript", extension: ".ts", content: "" },
];

export const DEFAULT_TEMPLATE = 1;

// What confirming gives: nothing for a blank name; a folder keeps its name; a
// file without "." gets the template's extension and always its content.
export function newEntryOf(
  type: "file" | "folder",
  typed: string,
  template: NewFileTemplate,
): { name: string; content?: string } | null {
  const name = typed.trim();
  if (!name) return null;
  if (type === "folder") return { name };
  return { name: name.includes(".") ? name : name + template.extension, content: template.content };
}
