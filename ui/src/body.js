// Mail HTML made safe to stand in the page's own DOM: the cleaner for quoting and editing
// (`cleanHtml`), the signature as HTML (`sigHtml`, `sigBlock`) and the colour markers
// (`markColors`: data-dk on text too dark for the dark theme, data-lt on text too light for
// the light one). Everything is parsed by the web view's own HTML parser into a document that
// is never shown, so nothing in it runs or loads while it is cleaned.
import { esc, raw } from "./dom.js";

// Elements that leave with their content.
const DROP = "script,style,link,meta,title,base,iframe,frame,object,embed,form,input,button,textarea,select,video,audio,svg,math,template";
const SIG_DROP = "script,style,iframe,object,embed,link,meta,form";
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

let probe = null;  // a hidden element of the page whose computed colour reads a CSS colour

function luminanceOf(color) {
  if (!probe) {
    probe = document.createElement("span");
    probe.hidden = true;
    probe.id = "probe";
    document.body.appendChild(probe);
  }
  probe.style.color = "";
  probe.style.color = color;
  const nums = (getComputedStyle(probe).color.match(/[\d.]+/g) || []).map(Number);
  if (nums.length < 3) return null;
  const lin = (c) => {
    const v = c / 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(nums[0]) + 0.7152 * lin(nums[1]) + 0.0722 * lin(nums[2]);
}

// Puts data-dk or data-lt on every element whose own text colour is too dark (luminance
// below 0.35) or too light (above 0.75) for the other theme; existing markers stay.
export function markColors(root) {
  for (const el of Array.from(root.querySelectorAll("[style],font[color]"))) {
    const color = (el.style && el.style.color) || el.getAttribute("color") || "";
    if (!color) continue;
    const l = luminanceOf(color);
    if (l === null) continue;
    if (l < 0.35) el.setAttribute("data-dk", "");
    else if (l > 0.75) el.setAttribute("data-lt", "");
  }
}

const looksLikeHtml = (s) => /<[a-z][\s\S]*>/i.test(s);

// The account's signature as HTML: plain text escaped with its line breaks, HTML without
// active content; colours marked unless the account's adapt setting is false.
export function sigHtml(account) {
  const text = String((account && account.sig) || "");
  const source = looksLikeHtml(text) ? text : esc(text).replace(/\n/g, "<br>");
  const box = document.createElement("template");
  box.innerHTML = source;
  const root = box.content;
  for (const el of Array.from(root.querySelectorAll(SIG_DROP))) el.remove();
  for (const el of Array.from(root.querySelectorAll("*"))) {
    for (const a of Array.from(el.attributes)) {
      if (a.name.toLowerCase().startsWith("on") || /^\s*javascript:/i.test(a.value)) el.removeAttribute(a.name);
    }
  }
  if (!account || account.adapt !== false) markColors(root);
  const out = document.createElement("div");
  out.appendChild(root);
  return out.innerHTML;
}

// The signature block of a composer body: empty when the account has no signature.
export const sigBlock = (account) =>
  String((account && account.sig) || "").trim() ? '<div class="sig">' + sigHtml(account) + "</div>" : "";

// Markup of HTML that the cleaner (or the page's own blocks around escaped text) produced, for
// the editable bodies that must hold real HTML; never for anything that did not pass them.
export const cleaned = (text) => raw(text);
