// The composer's and the template editor's rules that need no DOM: titles, subject prefixes,
// the sending account, address suggestions, link completion, picture sizes, the HTML view's
// line breaks and the template toast. The node tests read them as tables.

export const TITLES = { new: "New message", reply: "Reply", replyall: "Reply all", fwd: "Forward" };
export const titleOf = (mode) => TITLES[mode] || "New message";

// "Re: " in front unless the subject already begins with re, aw or antw and a colon.
export const replySubject = (s) => (/^(re|aw|antw):/i.test(String(s || "")) ? String(s) : "Re: " + (s || ""));
// "Fwd: " in front unless it already begins with fw, fwd or doorst and a colon.
export const fwdSubject = (s) => (/^(fw|fwd|doorst):/i.test(String(s || "")) ? String(s) : "Fwd: " + (s || ""));
// A subject for a template: one leading reply or forward prefix removed.
export const tplSubject = (s) => String(s || "").replace(/^(re|fw|fwd|aw|antw|doorst):\s*/i, "");

// The sending account of a new composer: the conversation's, else the filter's, else the
// preferred one, else the first; an id that is no account gives the first.
export function pickAccount(ids, convAcc, filter, defacc) {
  const want = convAcc ?? filter ?? defacc ?? ids[0];
  return ids.includes(want) ? want : ids[0];
}

// The address being typed in a recipients field: the text after the last comma or semicolon.
export const lastToken = (field) =>
  String(field || "")
    .split(/[,;]/)
    .pop()
    .trim();

// The hits worth showing: none whose address already stands in the field, at most five.
export function freshHits(hits, field) {
  const text = String(field || "").toLowerCase();
  return (Array.isArray(hits) ? hits : [])
    .filter((h) => h && h.email && !text.includes(String(h.email).toLowerCase()))
    .slice(0, 5);
}

// The field after picking `email`: the last piece replaced by it, then ", ".
export function pickInto(field, email) {
  const pieces = String(field || "").split(/[,;]/);
  pieces[pieces.length - 1] = " " + email;
  return pieces.join(",").trim().replace(/^,\s*/, "") + ", ";
}

const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:/i;
const WHOLE_EMAIL = /^[^\s/@]+@[^\s/@]*[^\s/@.]\.[^\s/@.][^\s/@]*$/;

// A typed link made whole: kept with a scheme, "mailto:" for an e-mail address, else "https://".
export function completeLink(text) {
  const t = String(text || "").trim();
  if (!t || HAS_SCHEME.test(t)) return t;
  return (WHOLE_EMAIL.test(t) ? "mailto:" : "https://") + t;
}

export const MAX_WIDTH = 1600;
export const HEAVY = 1400000;

// The size a picture is redrawn at, or null when it goes in unchanged.
export function shrinkTo(width, height, urlLength) {
  const big = width > MAX_WIDTH;
  if (!big && urlLength <= HEAVY) return null;
  const w = big ? MAX_WIDTH : width;
  return { w, h: Math.round((height * w) / width) };
}

export const IMG_SIZES = [
  ["Small", 25],
  ["Medium", 50],
  ["Large", 75],
  ["Full width", 100],
];

// The HTML view's text: a line break after closing blocks and line-break elements, runs of
// breaks collapsed, trimmed.
export const htmlViewText = (h) =>
  String(h || "")
    .replace(/(<\/(p|div|h[1-6]|li|ul|ol|blockquote|table|tr)>|<br\s*\/?>)/gi, "$1\n")
    .replace(/\n{2,}/g, "\n")
    .trim();

// A reply line of a quoted message: "On … wrote:" on one line.
export const isReplyLine = (t) => /^On [^\n]+ wrote:$/.test(t);

export function templateAdded(name, count) {
  const n = Number(count) || 0;
  return "Template “" + name + "” added" + (n ? ", with " + n + (n === 1 ? " attachment" : " attachments") : "") + ".";
}

// The recipients of a message joined for the forward block.
export const joinAddresses = (list) => (Array.isArray(list) ? list.map((a) => a.email).join(", ") : "");
