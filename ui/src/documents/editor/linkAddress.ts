// Addresses the link dialog refuses: they would run code or smuggle content
// when the link is followed.
const REFUSED_SCHEMES = ["javascript:", "data:", "vbscript:"];

// The link to insert for the dialog's fields, or null when the address is
// empty or refused. An empty display text shows the address itself.
export function linkToInsert(address: string, displayText: string): { url: string; text: string } | null {
  const url = address.trim();
  if (!url) return null;
  const lowered = url.toLowerCase();
  if (REFUSED_SCHEMES.some((scheme) => lowered.startsWith(scheme))) return null;
  return { url, text: displayText.trim() || url };
}
