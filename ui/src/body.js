// Mail HTML made safe to stand in the page's own DOM: the cleaner for quoting and editing
// (`cleanHtml`). The HTML is parsed by the web view's own parser into a document that is never
// shown, so nothing in it runs or loads while it is cleaned. Colour markers: colors.js.
import { markColors } from "./colors.js";

// Elements that leave with their content.
const DROP = "script,style,link,meta,title,base,iframe,frame,object,embed,form,input,button,textarea,select,video,audio,svg,math,template";
const URL_ATTRS = new Set(["href", "src", "action", "background"]);
const BAD_URL = /^\s*(javascript|vbscript|data:text)/i;
const REMOTE = /^(\/\/|https?:\/\/)/i;

const parse = (text) => new DOMParser().parseFromString(String(text || ""), "text/html");

function cleanAttributes(el) {
  for (const a of Array.from(el.attributes)) {
    const name = a.name.toLowerCase();
    if (name.startsWith("on") || ["id", "class", "contenteditable", "srcset"].includes(name) ||
        (URL_ATTRS.has(name) && BAD_URL.test(a.value))) {
      el.removeAttribute(a.name);
    }
  }
  if (el.style && el.style.length) {
    for (const p of ["position", "z-index", "top", "left"]) el.style.removeProperty(p);
  }
}

// The cleaned inner HTML of the mail's body: active and form content gone, handlers, ids,
// classes and script addresses stripped, positioning cleared; remote pictures stay only when
// `remoteImages`, else they become "[alt]" (or nothing); colours marked when `mark`.
export function cleanHtml(text, remoteImages, mark) {
  const doc = parse(text);
  for (const el of Array.from(doc.querySelectorAll(DROP))) el.remove();
  const body = doc.body;
  if (!body) return "";
  for (const el of Array.from(body.querySelectorAll("*"))) {
    cleanAttributes(el);
    if (el.tagName === "IMG" && !remoteImages && REMOTE.test(el.getAttribute("src") || "")) {
      const alt = el.getAttribute("alt") || "";
      el.replaceWith(alt ? doc.createTextNode("[" + alt + "]") : doc.createTextNode(""));
    }
  }
  if (mark) markColors(body);
  return body.innerHTML.trim();
}
