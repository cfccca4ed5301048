// What a click on a link in a rendered document does. The interface is one
// page: following a relative address would load the page anew and lose the
// app's state. So a local link opens the file it names as a document when the
// app can show that kind, and does nothing otherwise; an address with a scheme
// or only a fragment keeps its usual behaviour.
import { fileKindOf } from "./fileKinds";
import { localPathOf } from "./imageSources";

export type LinkAction = { kind: "default" } | { kind: "open"; path: string } | { kind: "ignore" };

const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:/i;

export function linkAction(href: string, documentPath: string): LinkAction {
  if (HAS_SCHEME.test(href) || href.startsWith("//") || href.startsWith("#")) return { kind: "default" };
  const path = localPathOf(href, documentPath);
  if (path === null || fileKindOf(path) === "unknown") return { kind: "ignore" };
  return { kind: "open", path };
}
