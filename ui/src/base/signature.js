// An account's signature as HTML (`sigHtml`) and as the composer's signature block
// (`sigBlock`). A signature that holds a tag is taken as HTML, anything else as text with its
// line breaks. Either way the result is parsed in an inert template (nothing in it loads or
// runs while it is there) and loses its active content: the elements below with everything
// inside, every on… handler attribute and every attribute whose value is a javascript:
// address. Colours are marked unless the account says not to adapt. The stored signature is
// never changed.
import { esc, cleaned } from "./dom.js";
import { markColors } from "./colors.js";

const DROP = "script, style, iframe, object, embed, link, meta, form";

export const looksLikeHtml = (text) => /<[a-z][\s\S]*>/i.test(text);

export function sigHtml(account) {
  const text = String((account && account.sig) || "");
  const source = looksLikeHtml(text) ? text : esc(text).replace(/\n/g, "<br>");
  const t = document.createElement("template");
  t.innerHTML = source;
  const frag = t.content;
  for (const el of frag.querySelectorAll(DROP)) el.remove();
  for (const el of frag.querySelectorAll("*")) {
    for (const attr of [...el.attributes]) {
      if (/^on/i.test(attr.name) || /^\s*javascript:/i.test(attr.value)) el.removeAttribute(attr.name);
    }
  }
  if (!account || account.adapt !== false) markColors(frag);
  return t.innerHTML;
}

// Markup for the page: the signature made safe by sigHtml above.
export const sigMarkup = (account) => cleaned(sigHtml(account));

export function sigBlock(account) {
  if (!String((account && account.sig) || "").trim()) return "";
  return '<div class="sig">' + sigHtml(account) + "</div>";
}
