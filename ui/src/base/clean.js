// The cleaner of mail HTML that enters the page's own markup (a quote in the composer, the
// outbox view, templates). The colour markers are colors.js's, signatures signature.js's.
// No commands.
import { markColors } from "./colors.js";
import { isRemoteImage, keepDeclaration, urlKind } from "./mail_url.js";

const CLEAN_DROP =
  "script,style,link,meta,title,base,iframe,frame,object,embed,form,input,button,textarea,select,video,audio,svg,math,template,noscript";
// Attributes that name an address but are not a link's or a picture's own: they go whole.
const OTHER_URL_ATTRS = new Set([
  "action",
  "formaction",
  "background",
  "poster",
  "data",
  "codebase",
  "cite",
  "longdesc",
  "lowsrc",
  "dynsrc",
  "ping",
  "usemap",
  "manifest",
  "profile",
  "classid",
  "archive",
  "icon",
  "srcdoc",
]);

export const lum = (r, g, b) => (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
export const numbers = (c) => (String(c).match(/[\d.]+/g) || []).map(Number);
const parseDoc = (text) => new DOMParser().parseFromString(String(text || ""), "text/html");

function cleanStyle(el, images) {
  const style = el.style;
  const keep = [];
  for (let i = 0; i < style.length; i++) {
    const name = style[i];
    const value = style.getPropertyValue(name);
    if (keepDeclaration(name, value, images)) keep.push([name, value, style.getPropertyPriority(name)]);
  }
  el.removeAttribute("style");
  for (const [name, value, prio] of keep) el.style.setProperty(name, value, prio);
  if (!el.getAttribute("style")) el.removeAttribute("style");
}

// A safe copy of mail HTML for the page's own markup (a quote in the composer, the outbox view,
// templates). Addresses are judged by their parsed scheme (mail_url.js): links keep http,
// https and mailto; pictures keep data pictures and cid, and remote ones only when `images`;
// every other attribute that names an address goes, as do remote url() in styles without
// `images`.
export function cleanHtml(mailHtml, images, marks) {
  const doc = parseDoc(mailHtml);
  for (const el of [...doc.querySelectorAll(CLEAN_DROP)]) el.remove();
  for (const el of [...doc.body.querySelectorAll("*")]) {
    for (const attr of [...el.attributes]) {
      const name = attr.name.toLowerCase();
      const value = attr.value;
      if (
        name.startsWith("on") ||
        ["id", "class", "contenteditable", "srcset", "sizes"].includes(name) ||
        OTHER_URL_ATTRS.has(name) ||
        (name.includes("href") && name !== "href") ||
        name.includes(":")
      ) {
        el.removeAttribute(attr.name);
        continue;
      }
      if (name === "href") {
        if (urlKind(value) === null) el.removeAttribute(attr.name);
        continue;
      }
      if (name === "src") {
        if (isRemoteImage(value)) {
          if (images && urlKind(value) === "remote") continue;
          if (el.tagName !== "IMG") el.removeAttribute(attr.name); // a picture is replaced below
          continue;
        }
        if (urlKind(value) === null) el.removeAttribute(attr.name);
        continue;
      }
      if (name === "style") cleanStyle(el, images);
    }
    if (el.tagName === "IMG") {
      const src = el.getAttribute("src");
      if (src !== null && isRemoteImage(src) && !(images && urlKind(src) === "remote")) {
        const alt = el.getAttribute("alt") || "";
        el.replaceWith(doc.createTextNode(alt ? "[" + alt + "]" : ""));
      }
    }
  }
  if (marks) markColors(doc.body);
  return doc.body.innerHTML.trim();
}
