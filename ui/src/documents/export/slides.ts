// Cutting Markdown into slides at level-1 and level-2 headings.
export interface Bullet {
  text: string;
  level: 0 | 1 | 2;
}

export interface Slide {
  title: string;
  bullets: Bullet[];
  code: string;
}

const SLIDE_HEADING = /^#{1,2}\s+(\S.*)$/;
const MINOR_HEADING = /^#{3,4}\s+(\S.*)$/;
const LIST_ITEM = /^(\s*)(?:[-*+]|\d+\.)\s+(\S.*)$/;
const FENCE = "```";

// Bold spans and inline code become their plain words.
const plainWords = (text: string) => text.replace(/\*\*(.+?)\*\*/g, "$1").replace(/`([^`]+)`/g, "$1").trim();

export function splitIntoSlides(markdown: string): Slide[] {
  const lines = markdown.split("\n");
  const slides: Slide[] = [];
  let slide: Slide | null = null;
  const open = (title: string) => {
    slide = { title, bullets: [], code: "" };
    slides.push(slide);
  };

  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const heading = SLIDE_HEADING.exec(line);
    if (heading) {
      open(heading[1].trim());
      continue;
    }
    if (!slide) {
      if (!line.trim()) continue;
      open("");
    }
    const current: Slide = slide!;

    if (line.startsWith(FENCE)) {
      let end = i + 1;
      while (end < lines.length && !lines[end].startsWith(FENCE)) end++;
      const block = lines.slice(i + 1, end);
      if (block.length > 0) current.code = current.code ? `${current.code}\n${block.join("\n")}` : block.join("\n");
      i = end;
      continue;
    }
    const minor = MINOR_HEADING.exec(line);
    if (minor) {
      current.bullets.push({ text: minor[1].trim(), level: 0 });
      continue;
    }
    const item = LIST_ITEM.exec(line);
    if (item) {
      const level = Math.min(Math.floor(item[1].length / 2), 2) as Bullet["level"];
      current.bullets.push({ text: plainWords(item[2]), level });
      continue;
    }
    const trimmed = line.trim();
    if (trimmed && !trimmed.startsWith(FENCE) && !trimmed.startsWith("---") && !trimmed.startsWith("|")) {
      current.bullets.push({ text: plainWords(trimmed), level: 0 });
    }
  }
  return slides;
}
