// Building markup. Outside text (from a command, an event, the user or local storage) reaches
// the DOM only through `esc`: the `html` tag escapes every value it is given unless that value
// is itself markup made by `html` (or `raw` for the page's own constant drawings), and
// `setHtml` is the one place that assigns innerHTML. Text-only updates use textContent.
//
// Also: $, errText, plural, fmtCount and cssColor.

export function esc(value) {
  if (value === undefined || value === null) return "";
  return String(value)
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

class Markup {
  constructor(text) {
    this.text = text;
  }
  toString() {
    return this.text;
  }
}

const piece = (v) => {
  if (v instanceof Markup) return v.text;
  if (Array.isArray(v)) return v.map(piece).join("");
  if (v === false || v === null || v === undefined) return "";
  return esc(v);
};

// html`<b>${name}</b>`: markup with every value escaped; arrays are joined, false and
// null leave nothing (for `${cond && html`...`}`).
export function html(strings, ...values) {
  let out = strings[0];
  for (let i = 0; i < values.length; i++) out += piece(values[i]) + strings[i + 1];
  return new Markup(out);
}

// The page's own constant markup (icon drawings); never outside text.
export const raw = (text) => new Markup(String(text));
export const isMarkup = (v) => v instanceof Markup;
// HTML that one of the page's cleaners produced from outside text (the signature
// conversion, the mail cleaner): their output is markup by contract.
export const cleaned = (text) => new Markup(String(text));

export function setHtml(el, markup) {
  if (!(markup instanceof Markup)) throw new TypeError("setHtml takes markup made by html``");
  el.innerHTML = markup.text;
}

export const $ = (selector, root) => (root || document).querySelector(selector);

// The scroll offset of a container across redraws of its content, without reading scrollTop
// while a redraw is under way: a read after the same task changed the page would lay the page
// out then and there, and again for the frame. The offset is taken from the container's scroll
// events (and from `note` after the page itself scrolled it); `restore` puts it back after the
// content was replaced, which at the top leaves nothing to do.
export function scrollKeeper(el) {
  let top = el.scrollTop;
  el.addEventListener(
    "scroll",
    () => {
      top = el.scrollTop;
    },
    { passive: true },
  );
  return {
    get: () => top,
    note() {
      top = el.scrollTop;
    },
    restore(value) {
      if (value <= 0) return;
      el.scrollTop = value;
      top = el.scrollTop;
    },
  };
}

export function errText(e) {
  if (typeof e === "string") return e;
  if (e && typeof e.message === "string") return e.message;
  return String(e);
}

// An account colour as it may stand in a style attribute: the attribute is escaped, but its
// text is CSS, where a stored value such as "red;background:url(https://…)" would add rules
// of its own (a remote request included). Anything but a hex colour gives the stand-by grey.
export const cssColor = (c) => (/^#[0-9a-fA-F]{3,8}$/.test(String(c || "")) ? String(c) : "#64748b");

const counts = new Intl.NumberFormat("en-US");
export const fmtCount = (n) => counts.format(n);
// A size in bytes as the page shows it: bytes below 1024, whole kilobytes below 1,048,576,
// else megabytes with one decimal; no thousands separators.
export function fmtSize(bytes) {
  const b = Number(bytes) || 0;
  if (b < 1024) return b + " B";
  if (b < 1048576) return Math.round(b / 1024) + " KB";
  return (b / 1048576).toFixed(1) + " MB";
}
export const plural = (n) => fmtCount(n) + (n === 1 ? " conversation" : " conversations");
