// The search text's token rules (no DOM): the text split at white space, operators
// ("from:", "is:unread", any run of letters a-z in either case followed by a colon) and free
// text, the chips' toggling and lighting, and the list of recent searches.

export const RECENT_MAX = 6;

export const tokensOf = (text) =>
  String(text || "")
    .split(/\s+/)
    .filter(Boolean);
export const isOperator = (token) => /^[a-zA-Z]+:/.test(token);
export const hasFreeText = (text) => tokensOf(text).some((t) => !isOperator(t));
export const isBlank = (text) => String(text || "").trim() === "";

// Removes the first occurrence of `token` or appends it; single spaces between the pieces.
export function toggleToken(text, token) {
  const pieces = tokensOf(text);
  const at = pieces.indexOf(token);
  if (at >= 0) pieces.splice(at, 1);
  else pieces.push(token);
  return pieces.join(" ");
}

// The list header's chips compare exactly; the drop-down's compare the text in lower case.
export const headerChipLit = (text, token) => tokensOf(text).includes(token);
export const dropChipLit = (text, token) => tokensOf(String(text || "").toLowerCase()).includes(token);

// The recent list after the user paused on `text`, or null when the text is not recorded
// (shorter than 2 characters once trimmed, or operators only).
export function recentAfter(list, text) {
  const t = String(text || "").trim();
  if (t.length < 2 || !hasFreeText(t)) return null;
  return [t, ...list.filter((x) => x !== t)].slice(0, RECENT_MAX);
}

// A stored recent list as the page trusts it: texts only, no repeats, at most six.
export function cleanRecent(value) {
  if (!Array.isArray(value)) return [];
  const out = [];
  for (const v of value) if (typeof v === "string" && !out.includes(v)) out.push(v);
  return out.slice(0, RECENT_MAX);
}
