// Message bodies in their three forms: the designed form (the mail's own HTML in a frame
// without scripts, under a policy of its own, on a sheet the dark theme may invert), the simple
// form (the mail rebuilt from a few structural tags) and the text form (paragraphs and links);
// the folding of quotes and signatures, the frames' sizing and dark adaptation, the cleaner
// for mail HTML that enters the page's own markup (`cleanHtml`, clean.js), the late pictures of
// inline messages and the opening of links. Dark adaptation itself is paper.js's.
// Owns frameH and inlineHtml. Commands: message_html, open_url.
import { invoke } from "../base/bridge.js";
import { errText, html, raw } from "../base/dom.js";
export { cleanHtml } from "../base/clean.js";
import { cleanHtml } from "../base/clean.js";
import { adaptOn, darkTheme, syncInv } from "./paper.js";
import { S } from "../model/state.js";
import { toast } from "./overlays.js";
import { lum, numbers } from "../base/clean.js";
import { foldButton } from "../base/text_form.js";
export { linkify, paras, textBody } from "../base/text_form.js";
import { run } from "../base/commands.js";

// ---- tag sets and fold markers ----

const SIMPLE_DROP =
  "script,style,link,meta,title,head,base,iframe,frame,object,embed,form,input,button,textarea,select,video,audio,svg,math,template,img,picture,noscript";
const SIMPLE_KEEP = new Set(
  "P BR A B STRONG I EM U S UL OL LI H1 H2 H3 H4 H5 H6 BLOCKQUOTE PRE CODE HR TABLE TBODY THEAD TR TD TH SUP SUB".split(
    " ",
  ),
);
const SIMPLE_BLOCK = new Set("DIV SECTION ARTICLE HEADER FOOTER MAIN CENTER ADDRESS FIGURE DL DT DD".split(" "));
const QUOTE_SEL =
  '.gmail_quote,blockquote[type="cite"],#appendonsend,#divRplyFwdMsg,.moz-cite-prefix,[data-marker="__QUOTED_TEXT__"],.yahoo_quoted';
const SIG_SEL =
  '.sig,.mc-sig,.gmail_signature,[data-smartmail="gmail_signature"],.moz-signature,#Signature,#signature,.AppleMailSignature';
const QUOTE_LINE = /^(On|Op|Am|Le|El|Il)\s.{4,200}(wrote|schreef|schrieb|a écrit|escribió|ha scritto)\s?:$/i;
const parseDoc = (text) => new DOMParser().parseFromString(String(text || ""), "text/html");

// ---- the simple form ----

function simpleClean(node, into) {
  const doc = into.ownerDocument;
  for (const child of [...node.childNodes]) {
    if (child.nodeType === 3) {
      into.appendChild(doc.createTextNode(child.nodeValue));
      continue;
    }
    if (child.nodeType !== 1) continue;
    const tag = child.tagName.toUpperCase();
    let target;
    if (SIMPLE_KEEP.has(tag)) {
      target = doc.createElement(tag.toLowerCase());
      if (tag === "A") {
        const href = (child.getAttribute("href") || "").trim();
        if (/^(https?|mailto):/i.test(href)) target.setAttribute("href", href);
      }
    } else if (SIMPLE_BLOCK.has(tag)) {
      target = doc.createElement("div");
    } else {
      simpleClean(child, into);
      continue;
    }
    simpleClean(child, target);
    into.appendChild(target);
  }
}

// Where folding starts in `body`: the first in document order of the first quote marker, the
// first signature (when signatures fold) and the first innermost block holding an attribution.
export function foldStart(body, foldSig) {
  const candidates = [body.querySelector(QUOTE_SEL)];
  if (foldSig) candidates.push(body.querySelector(SIG_SEL));
  for (const el of body.querySelectorAll("div,p")) {
    if (el.querySelector("div,p")) continue;
    if (QUOTE_LINE.test(el.textContent.trim())) {
      candidates.push(el);
      break;
    }
  }
  let first = null;
  for (const c of candidates) {
    if (!c) continue;
    if (!first || first.compareDocumentPosition(c) & Node.DOCUMENT_POSITION_PRECEDING) first = c;
  }
  return first;
}

const isBlankBlock = (el) => el.textContent.replace(/\u00a0/g, " ").trim() === "" && !el.querySelector("hr,li,table");

function dropBlankBlocks(block) {
  for (const el of [...block.querySelectorAll("p,div")]) {
    const prev = el.previousElementSibling;
    if (isBlankBlock(el) && (!prev || ((prev.tagName === "P" || prev.tagName === "DIV") && isBlankBlock(prev))))
      el.remove();
  }
}

// The simple form's HTML (markup), or null when it holds no text.
export function simpleHtml(mailHtml, foldSig) {
  const doc = parseDoc(mailHtml);
  for (const el of [...doc.querySelectorAll(SIMPLE_DROP)]) el.remove();
  const body = doc.body;
  const start = foldStart(body, foldSig);
  const rest = doc.createElement("div");
  if (start) {
    let node = start;
    const moved = [start];
    while (node && node !== body) {
      let next = node.nextSibling;
      while (next) {
        moved.push(next);
        next = next.nextSibling;
      }
      node = node.parentNode;
    }
    for (const n of moved) rest.appendChild(n);
  }
  const block = document.createElement("div");
  block.className = "hb";
  simpleClean(body, block);
  dropBlankBlocks(block);
  if (block.textContent.trim() === "") return null;
  let out = block.outerHTML.replace(/(<br>\s*){3,}/gi, "<br><br>");
  if (rest.textContent.trim() !== "") {
    const restBlock = document.createElement("div");
    simpleClean(rest, restBlock);
    out += foldButton("Show the rest of the message") + `<div class="quoted hb" hidden>${restBlock.innerHTML}</div>`;
  }
  return raw(out);
}

// ---- the designed form ----

// The picture shown for a "cid:" picture until the message's full HTML arrives.
export const IMG_WAIT =
  "data:image/svg+xml," +
  encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="320" height="180" viewBox="0 0 320 180">' +
      '<defs><linearGradient id="g" x1="0" x2="1" y1="0" y2="0">' +
      '<stop offset="0" stop-color="#eceef2"/><stop offset=".45" stop-color="#eceef2"/><stop offset=".5" stop-color="#f7f8fa"/>' +
      '<stop offset=".55" stop-color="#eceef2"/><stop offset="1" stop-color="#eceef2"/>' +
      '<animateTransform attributeName="gradientTransform" type="translate" from="-1 0" to="1 0" dur="1.4s" repeatCount="indefinite"/>' +
      '</linearGradient></defs><rect width="320" height="180" rx="6" fill="url(#g)"/></svg>',
  );

export const waitImages = (mailHtml) =>
  String(mailHtml || "").replace(/(\ssrc\s*=\s*)("|')\s*cid:[^"']*\2/gi, (_, pre, q) => `${pre}${q}${IMG_WAIT}${q}`);

export const cspFor = (images) =>
  "default-src 'none'; style-src 'unsafe-inline'; img-src data:" +
  (images ? " https: http:" : "") +
  "; font-src data:" +
  (images ? " https:" : "");

const FRAME_STYLE =
  "html{margin:0;padding:16px 18px}body{margin:0;background:#fff;color:#1a1a1a;font:14px/1.5 -apple-system,Segoe UI,Roboto,Helvetica,Arial,sans-serif;overflow-wrap:anywhere}img{max-width:100%;height:auto}table{max-width:100%}html.tovinv :is(img,video,picture){filter:invert(1) hue-rotate(180deg)}";

// The frame's document. Its policy is the first element of its head, ahead of anything that
// could fetch; the mail's HTML follows in the body unchanged: the sandbox (no scripts, forms,
// pop-ups or navigation) and the policy make it inert.
export function mailDoc(mailHtml, images) {
  return (
    "<!DOCTYPE html><html><head>" +
    `<meta http-equiv="Content-Security-Policy" content="${cspFor(images)}">` +
    '<meta charset="utf-8"><meta name="color-scheme" content="light">' +
    `<style>${FRAME_STYLE}</style></head><body>${String(mailHtml || "")}</body></html>`
  );
}

// The sandbox of every mail frame: the page may reach into the frame's document; nothing else.
export const FRAME_SANDBOX = "allow-same-origin";

// The sheet and its frame for a designed message (markup).
export function paperHtml(msg, images) {
  const doc = mailDoc(msg.inline ? waitImages(msg.html) : msg.html, images);
  const inv = darkTheme() && adaptOn();
  return html`<div class="paper${inv ? " inv" : ""}"><iframe class="mframe" data-mid="${msg.id}" sandbox="${FRAME_SANDBOX}" referrerpolicy="no-referrer" title="Message" data-doc="${doc}"></iframe></div>`;
}

const frameH = new Map();
const inlineHtml = new Map();

export function docIsDark(doc) {
  const root = doc.documentElement;
  const w = root.scrollWidth || 600;
  const h = Math.min(root.scrollHeight || 400, 1500);
  const view = doc.defaultView;
  let sum = 0;
  for (let i = 1; i <= 4; i++) {
    for (let j = 1; j <= 5; j++) {
      let el = doc.elementFromPoint((w * i) / 5, (h * j) / 6);
      let rgb = [255, 255, 255];
      while (el) {
        const n = numbers(view.getComputedStyle(el).backgroundColor);
        if (n.length >= 3 && (n.length < 4 || n[3] > 0.5)) {
          rgb = n;
          break;
        }
        el = el.parentElement;
      }
      sum += lum(rgb[0], rgb[1], rgb[2]);
    }
  }
  return sum / 20 < 0.4;
}

function fit(frame) {
  try {
    const doc = frame.contentDocument;
    if (!doc || !doc.body) return;
    const root = doc.documentElement;
    doc.body.style.transform = "";
    doc.body.style.transformOrigin = "0 0";
    root.style.overflow = "hidden";
    const sw = root.scrollWidth;
    const cw = frame.clientWidth;
    const scale = cw !== 0 && sw > cw + 2 ? cw / sw : 1;
    if (scale < 1) doc.body.style.transform = `scale(${scale})`;
    const h = Math.max(60, Math.ceil(root.scrollHeight * scale));
    frame.style.height = h + "px";
    frameH.set(frame.dataset.mid, h);
    frame.classList.add("shown");
  } catch {
    // the frame keeps its height
  }
}

function markDark(frame, doc) {
  try {
    const paper = frame.closest(".paper");
    if (paper) paper.classList.toggle("isdark", docIsDark(doc));
  } catch {
    // judged again on the load event
  }
  syncInv(frame);
}

function setUp(frame) {
  try {
    const doc = frame.contentDocument;
    if (!doc || doc === frame._doc || !doc.body || doc.readyState === "loading") return false;
    if (!String(doc.URL).includes("srcdoc")) return false;
    frame._doc = doc;
    fit(frame);
    new ResizeObserver(() => fit(frame)).observe(doc.documentElement);
    doc.addEventListener(
      "load",
      (e) => {
        if (e.target && e.target.tagName === "IMG") fit(frame);
      },
      true,
    );
    doc.addEventListener("click", (e) => {
      const a = e.target && e.target.closest ? e.target.closest("a[href]") : null;
      if (!a) return;
      e.preventDefault();
      openLink(a.getAttribute("href"));
    });
    markDark(frame, doc);
    return true;
  } catch {
    return false;
  }
}

export function mountFrames() {
  for (const frame of document.querySelectorAll("#reader iframe.mframe:not([data-ready])")) {
    frame.setAttribute("data-ready", "");
    const h = frameH.get(frame.dataset.mid);
    if (h) frame.style.height = h + "px";
    let tries = 0;
    const poll = () => {
      if (!frame.isConnected || setUp(frame) || frame._doc) return;
      if (++tries > 120) return;
      requestAnimationFrame(poll);
    };
    frame.addEventListener("load", () => {
      setUp(frame);
      fit(frame);
      try {
        markDark(frame, frame.contentDocument);
      } catch {
        // ignored
      }
    });
    frame.srcdoc = frame.dataset.doc || "";
    frame.removeAttribute("data-doc");
    requestAnimationFrame(poll);
  }
}

// ---- links ----

export function openLink(href) {
  const a = String(href || "");
  if (!a) return;
  if (/^mailto:/i.test(a)) {
    let to = a.slice(7).split("?")[0];
    try {
      to = decodeURIComponent(to);
    } catch {
      // the address as written
    }
    run("compose", { to });
    return;
  }
  if (/^https?:/i.test(a)) invoke("open_url", { url: a }).catch((e) => toast(errText(e)));
}

// ---- pictures of inline messages ----

// After a drawing: for open designed messages whose pictures are not stored, asks the full
// HTML once and draws the reader again when it arrives for the conversation still loaded.
export function fetchInlinePictures(redraw) {
  const t = S.thread;
  if (!t) return;
  t.messages.forEach((m, i) => {
    if (!S.openMsgs.has(i) || !m.inline || !m.rich || !m.html || m.loadingHtml) return;
    m.loadingHtml = true;
    invoke("message_html", { id: m.id })
      .then(
        (full) => {
          if (typeof full !== "string" || !full) return;
          inlineHtml.set(m.id, full);
          if (inlineHtml.size > 30) inlineHtml.delete(inlineHtml.keys().next().value);
          const now = S.thread && S.thread.messages.find((x) => x.id === m.id);
          if (now && now.inline && !S.comp) redraw();
        },
        () => {},
      )
      .finally(() => {
        m.loadingHtml = false;
      });
  });
}

// The stored full HTML of an inline message replaces its HTML on the loaded record.
export function useInlineHtml(m) {
  if (m.inline && inlineHtml.has(m.id)) {
    m.html = inlineHtml.get(m.id);
    m.inline = false;
  }
}

// Every template HTML passes the mail cleaner (remote pictures kept, no colour markers).
export const tplClean = (text) => cleanHtml(text, true, false);
