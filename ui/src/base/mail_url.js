// Which addresses in mail may stay in the page's own markup (no DOM): an address is judged by
// the scheme the URL parser finds, after the parser's own clean-up (blanks and control
// characters at the ends, tabs and line feeds anywhere), so spellings such as "java&#9;script:"
// or "JaVa\nScRiPt:" are judged as the parser will read them. Relative and protocol-relative
// addresses have no scheme of their own here and are refused.

const SCHEMES = new Set(["http:", "https:", "mailto:", "cid:"]);

// The parsed URL, or null when the text is not an absolute URL.
function parse(text) {
  try {
    return new URL(String(text));
  } catch {
    return null;
  }
}

// "remote" (http or https), "local" (mailto, cid, a data URL of a picture), or null (refused).
export function urlKind(text) {
  const u = parse(text);
  if (!u) return null;
  const scheme = u.protocol.toLowerCase();
  if (scheme === "http:" || scheme === "https:") return "remote";
  if (SCHEMES.has(scheme)) return "local";
  if (scheme === "data:" && /^image\//i.test(u.pathname)) return "local";
  return null;
}

// A picture address that would be fetched from outside: http, https, or "//" (a
// protocol-relative address counts as remote even though it is refused above).
export const isRemoteImage = (text) => /^\s*\/\//.test(String(text)) || urlKind(text) === "remote";

// An inline style's declarations that may stay: positioning is cleared; a declaration naming
// a custom property, a variable, an escape or an image function other than url() goes; url()
// stays only for pictures that may load (remote ones when `images`, data pictures always).
// `decls` are [name, value] pairs as the CSS parser serialised them.
export function keepDeclaration(name, value, images) {
  const n = String(name).toLowerCase();
  const v = String(value);
  if (["position", "z-index", "top", "left"].includes(n)) return false;
  if (n.startsWith("--")) return false;
  if (/\\|var\(|env\(|attr\(|image-set\(|image\(|element\(|cross-fade\(|@import|expression\(/i.test(v)) return false;
  const urls = [...v.matchAll(/url\(\s*(?:"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'|([^)]*))\s*\)/gi)];
  if (/url\(/i.test(v) && urls.length === 0) return false;
  for (const m of urls) {
    const target = (m[1] ?? m[2] ?? m[3] ?? "").trim();
    const kind = urlKind(target);
    if (kind === "remote" && !images) return false;
    if (kind === null) return false;
    if (kind === "local" && !/^data:image\//i.test(target.replace(/\s/g, ""))) return false;
  }
  return true;
}
