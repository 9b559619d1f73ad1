// The rich-text editing the composer and the template editor share: the toolbar (FMT) with
// its state under the caret, the link bar, pictures from the file dialog and the clipboard
// made mail-sized, and the composer's size bar and resize handle for a picture.
// Owns the kept selection (fmtRange) and the size bar's picture. Commands: pick_image.
// The editing target is the template editor while its visual body shows, else the composer.
import { invoke } from "../base/bridge.js";
import { $, errText, esc, html } from "../base/dom.js";
import { ic } from "../base/icons.js";
import { toast } from "./overlays.js";
import { IMG_SIZES, completeLink, shrinkTo } from "../base/compose_rules.js";

export const FMT = [
  ["bold", "fbold", "Bold (Ctrl+B)"],
  ["italic", "fitalic", "Italic (Ctrl+I)"],
  ["underline", "funder", "Underline (Ctrl+U)"],
  null,
  ["h", "fhead", "Heading"],
  ["ul", "ful", "Bulleted list"],
  ["ol", "fol", "Numbered list"],
  ["quote", "fquote", "Quote"],
  null,
  ["link", "flink", "Link (Ctrl+K)"],
  ["image", "fimg", "Insert image"],
  null,
  ["clear", "fclear", "Clear formatting"],
];

export const TOO_BIG_COMPOSER = "This image is larger than 10 MB. Attach it as a file instead.";
export const TOO_BIG_TEMPLATE = "This image is larger than 10 MB. Add it as an attachment instead.";
const MAX_IMAGE_BYTES = 10000000;

let fmtRange = null; // the last selection range kept inside the target body
let onChange = () => {}; // the composer's autosave, set by it

// The composer hands over its autosave, which formatting and pictures call after a change.
export const setChangeHandler = (fn) => (onChange = fn);

const tplOpen = () => {
  const ov = $("#m-tpl");
  const body = $("#tBody");
  return !!ov && !ov.hidden && !!body && !body.hidden;
};
const EP = () => (tplOpen() ? "t" : "c");
const EB = () => $("#" + EP() + "Body");

export function fmtBar(p) {
  const buttons = FMT.map((f) =>
    f
      ? html`<button type="button" tabindex="-1" data-fmt="${f[0]}" title="${f[2]}" aria-label="${f[2].replace(/\s*\(.*\)$/, "")}">${ic(f[1], 16)}</button>`
      : html`<span class="csep"></span>`,
  );
  return html`<div class="ctool" id="${p}Tool" role="toolbar" aria-label="Formatting">${buttons}</div>
    <div class="clink" id="${p}Link" hidden><input id="${p}LinkUrl" placeholder="Paste or type a link, or an email address" spellcheck="false" autocomplete="off">
    <button type="button" class="btn sm primary" data-fmt="linkok">Apply</button><button type="button" class="btn sm" data-fmt="unlink">Remove link</button><button type="button" class="btn sm" data-fmt="linkx">Cancel</button></div>`;
}

// The current range when the selection's anchor lies inside the target body, else none.
export function inBody() {
  const body = EB();
  const sel = document.getSelection();
  if (!body || !sel || sel.rangeCount === 0 || !body.contains(sel.anchorNode)) return null;
  return sel.getRangeAt(0);
}

export function keepRange() {
  const r = inBody();
  if (r) fmtRange = r.cloneRange();
}

export function restoreRange() {
  const body = EB();
  if (!body) return;
  body.focus();
  if (fmtRange && body.contains(fmtRange.startContainer)) {
    const sel = document.getSelection();
    sel.removeAllRanges();
    sel.addRange(fmtRange);
  }
}

const blockOf = () => String(document.queryCommandValue("formatBlock") || "").toLowerCase();

export function fmtState() {
  if (!inBody()) return;
  const tool = $("#" + EP() + "Tool");
  if (!tool) return;
  const block = blockOf();
  for (const b of tool.querySelectorAll("[data-fmt]")) {
    const c = b.dataset.fmt;
    let on = false;
    if (["bold", "italic", "underline"].includes(c)) on = document.queryCommandState(c);
    else if (c === "ul") on = document.queryCommandState("insertUnorderedList");
    else if (c === "ol") on = document.queryCommandState("insertOrderedList");
    else if (c === "h") on = ["h1", "h2", "h3"].includes(block);
    else if (c === "quote") on = block === "blockquote";
    b.classList.toggle("on", on);
    b.setAttribute("aria-pressed", String(on));
  }
}

const linkAt = (node) =>
  ((node && (node.nodeType === 1 ? node : node.parentElement)) || null)?.closest("a[href]") || null;

export function linkUI() {
  keepRange();
  const p = EP();
  const bar = $("#" + p + "Link");
  const field = $("#" + p + "LinkUrl");
  if (!bar || !field) return;
  bar.hidden = false;
  const a = fmtRange ? linkAt(fmtRange.startContainer) : null;
  field.value = a && EB().contains(a) ? a.getAttribute("href") : "";
  field.focus();
  field.select();
}

function hideLinkBar() {
  const bar = $("#" + EP() + "Link");
  if (bar) bar.hidden = true;
}

export function linkApply() {
  const field = $("#" + EP() + "LinkUrl");
  const typed = field ? field.value.trim() : "";
  hideLinkBar();
  restoreRange();
  if (!typed) return;
  const url = completeLink(typed);
  const sel = document.getSelection();
  if (!sel || sel.isCollapsed) {
    const text = url.replace(/^mailto:/i, "");
    document.execCommand("insertHTML", false, '<a href="' + esc(url) + '">' + esc(text) + "</a>");
  } else {
    document.execCommand("createLink", false, url);
  }
  onChange();
}

function unlink() {
  hideLinkBar();
  restoreRange();
  const sel = document.getSelection();
  if (sel && sel.isCollapsed && sel.rangeCount) {
    const a = linkAt(sel.anchorNode);
    if (a && EB().contains(a)) {
      const r = document.createRange();
      r.selectNodeContents(a);
      sel.removeAllRanges();
      sel.addRange(r);
    }
  }
  document.execCommand("unlink");
  onChange();
}

// Runs one toolbar command on the target.
export async function fmt(cmd) {
  const body = EB();
  if (!body) return;
  switch (cmd) {
    case "link":
      return linkUI();
    case "linkok":
      return linkApply();
    case "linkx":
      hideLinkBar();
      return restoreRange();
    case "unlink":
      return unlink();
    case "image": {
      keepRange();
      const target = EP();
      try {
        const img = await invoke("pick_image");
        if (!img || EP() !== target) return;
        await insertImageHtml(img.dataUrl, img.name);
        onChange();
      } catch (e) {
        toast(errText(e));
      }
      return;
    }
  }
  body.focus();
  const block = blockOf();
  switch (cmd) {
    case "h":
      document.execCommand("formatBlock", false, ["h1", "h2", "h3"].includes(block) ? "div" : "h2");
      break;
    case "quote":
      document.execCommand("formatBlock", false, block === "blockquote" ? "div" : "blockquote");
      break;
    case "clear":
      document.execCommand("removeFormat");
      document.execCommand("unlink");
      if (/^(h[1-6]|blockquote)$/.test(block)) document.execCommand("formatBlock", false, "div");
      break;
    case "bold":
    case "italic":
    case "underline":
      document.execCommand(cmd);
      break;
    case "ul":
      document.execCommand("insertUnorderedList");
      break;
    case "ol":
      document.execCommand("insertOrderedList");
      break;
    default:
      return;
  }
  fmtState();
  onChange();
}

// A picture made mail-sized: at most 1600 px wide, and a heavy one re-encoded as JPEG at
// 0.85 on white. One that does not load or export goes in as it came.
export function shrinkImage(dataUrl) {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => {
      const size = shrinkTo(img.naturalWidth, img.naturalHeight, dataUrl.length);
      if (!size) return resolve(dataUrl);
      try {
        const canvas = document.createElement("canvas");
        canvas.width = size.w;
        canvas.height = size.h;
        const g = canvas.getContext("2d");
        g.fillStyle = "#fff";
        g.fillRect(0, 0, size.w, size.h);
        g.drawImage(img, 0, 0, size.w, size.h);
        resolve(canvas.toDataURL("image/jpeg", 0.85));
      } catch {
        resolve(dataUrl);
      }
    };
    img.onerror = () => resolve(dataUrl);
    img.src = dataUrl;
  });
}

export async function insertImageHtml(dataUrl, name) {
  const src = await shrinkImage(String(dataUrl || ""));
  restoreRange();
  // Put in as an element: the editing command's HTML insertion rewrites inline styles.
  const img = document.createElement("img");
  img.src = src;
  img.alt = String(name || "");
  img.setAttribute("style", "max-width:100%;height:auto");
  const sel = document.getSelection();
  const body = EB();
  let r = sel && sel.rangeCount ? sel.getRangeAt(0) : null;
  if (!r || !body.contains(r.startContainer)) {
    r = document.createRange();
    r.selectNodeContents(body);
    r.collapse(false);
  }
  r.deleteContents();
  r.insertNode(img);
  r.setStartAfter(img);
  r.collapse(true);
  sel.removeAllRanges();
  sel.addRange(r);
}

const readAsDataUrl = (file) =>
  new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result));
    r.onerror = () => reject(r.error);
    r.readAsDataURL(file);
  });

// A paste carrying picture files: each goes in at the selection kept at the paste, a file
// over 10 MB gives the editor's own message and the others still go in.
async function onPaste(e, prefix) {
  const files = Array.from((e.clipboardData && e.clipboardData.files) || []).filter((f) => f.type.startsWith("image/"));
  if (!files.length) return;
  e.preventDefault();
  keepRange();
  const kept = fmtRange;
  for (const f of files) {
    if (f.size > MAX_IMAGE_BYTES) {
      toast(prefix === "t" ? TOO_BIG_TEMPLATE : TOO_BIG_COMPOSER);
      continue;
    }
    try {
      const url = await readAsDataUrl(f);
      fmtRange = kept;
      await insertImageHtml(url, f.name);
      if (prefix === "c") onChange();
    } catch {
      // an unreadable file is skipped
    }
  }
}

// ---- the composer's size bar ----

let barImg = null; // the picture the size bar belongs to

export function hideImgBar() {
  const comp = document.querySelector(".comp");
  if (comp) for (const el of comp.querySelectorAll(".imgsz,.imgh")) el.remove();
  if (barImg) barImg.classList.remove("imgsel");
  barImg = null;
}

function textWidth(body) {
  const cs = getComputedStyle(body);
  return body.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
}

function setWidth(img, pct) {
  img.style.width = pct + "%";
  img.style.height = "auto";
  img.style.maxWidth = "100%";
  img.removeAttribute("width");
  img.removeAttribute("height");
}

function placeBar() {
  const comp = document.querySelector(".comp");
  const bar = comp && comp.querySelector(".imgsz");
  const handle = comp && comp.querySelector(".imgh");
  if (!bar || !barImg) return;
  const c = comp.getBoundingClientRect();
  const r = barImg.getBoundingClientRect();
  const left = Math.max(8, Math.min(r.left - c.left, comp.clientWidth - bar.offsetWidth - 8));
  bar.style.left = left + "px";
  bar.style.top = Math.max(8, r.top - c.top - bar.offsetHeight - 6) + "px";
  handle.style.left = r.right - c.left - 7 + "px";
  handle.style.top = r.bottom - c.top - 7 + "px";
}

export function imgBar(img) {
  hideImgBar();
  const comp = img.closest(".comp");
  const body = $("#cBody");
  if (!comp || !body) return;
  barImg = img;
  img.classList.add("imgsel");
  const now = img.style.width;
  const cur = /^\d+%$/.test(now) ? parseInt(now, 10) : null;
  const bar = document.createElement("div");
  bar.className = "imgsz";
  bar.innerHTML =
    html`${IMG_SIZES.map(([label, pct]) => html`<button type="button" data-pct="${pct}" class="${cur === pct ? "on" : ""}">${label}</button>`)}<button type="button" class="ibtn" data-imgrm title="Remove image" aria-label="Remove image">${ic("x", 14)}</button>`.text;
  const handle = document.createElement("div");
  handle.className = "imgh";
  handle.title = "Drag to resize";
  comp.appendChild(bar);
  comp.appendChild(handle);
  bar.addEventListener("mousedown", (e) => e.preventDefault());
  bar.addEventListener("click", (e) => {
    const b = e.target.closest("button");
    if (!b || !barImg) return;
    if (b.hasAttribute("data-imgrm")) {
      barImg.remove();
      hideImgBar();
      onChange();
      return;
    }
    setWidth(barImg, Number(b.dataset.pct));
    for (const o of bar.querySelectorAll("[data-pct]")) o.classList.toggle("on", o === b);
    requestAnimationFrame(placeBar);
    onChange();
  });
  handle.addEventListener("pointerdown", (e) => {
    e.preventDefault();
    handle.setPointerCapture(e.pointerId);
    const x0 = e.clientX;
    const w0 = barImg.getBoundingClientRect().width;
    const full = textWidth(body);
    const move = (m) => {
      const w = Math.max(40, Math.min(full, w0 + m.clientX - x0));
      setWidth(barImg, Math.round((w / full) * 1000) / 10);
      for (const o of bar.querySelectorAll("[data-pct]")) o.classList.remove("on");
      placeBar();
    };
    const up = () => {
      handle.removeEventListener("pointermove", move);
      handle.removeEventListener("pointerup", up);
      onChange();
    };
    handle.addEventListener("pointermove", move);
    handle.addEventListener("pointerup", up);
  });
  placeBar();
}

// The toolbar's wiring inside `root` (the reading pane, the template editor): a pointer on a
// toolbar button keeps the focus where it is; a click on a data-fmt element runs it; Enter and
// Esc in a link field apply and cancel, and Esc goes no further; pasted pictures.
export function wireFormatting(root) {
  root.addEventListener("mousedown", (e) => {
    if (e.target.closest(".ctool [data-fmt]")) e.preventDefault();
  });
  root.addEventListener("click", (e) => {
    const b = e.target.closest("[data-fmt]");
    if (!b) return;
    e.preventDefault();
    fmt(b.dataset.fmt);
  });
  root.addEventListener("keydown", (e) => {
    if (!e.target.id || !e.target.id.endsWith("LinkUrl")) return;
    if (e.key === "Enter") {
      e.preventDefault();
      e.stopPropagation();
      linkApply();
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      fmt("linkx");
    }
  });
  root.addEventListener("paste", (e) => {
    const body = e.target.closest && e.target.closest("#cBody,#tBody");
    if (body) onPaste(e, body.id === "tBody" ? "t" : "c");
  });
}

let stateWired = false;
export function wireFormatState(active) {
  if (stateWired) return;
  stateWired = true;
  document.addEventListener("selectionchange", () => {
    if (!active()) return;
    keepRange();
    fmtState();
  });
}
