// Path texts as the frame shows them; Windows-style paths read like others.

const segmentsOf = (path: string) => path.replaceAll("\\", "/").split("/").filter(Boolean);

// The folder's own name; `unnamed` (the whole path unless given) when it has
// no named part ("/", "").
export function folderName(path: string, unnamed = path): string {
  return segmentsOf(path).at(-1) ?? unnamed;
}

export interface Crumb {
  name: string;
  path: string;
}

// The last three folders of a workspace path, each with the path up to it.
export function breadcrumbOf(dir: string, shown = 3): Crumb[] {
  const segments = segmentsOf(dir);
  const lead = /^[A-Za-z]:/.test(dir) ? "" : "/";
  return segments
    .map((name, index) => ({ name, path: lead + segments.slice(0, index + 1).join("/") }))
    .slice(-shown);
}
