// The page's own tooltips in place of the native ones, where the pointer can hover: an
// element's `title` moves into `data-tip`, and 250 ms after the pointer entered it the tip
// shows under it (above it near the bottom edge), with a trailing "(E)" shown as a key cap.
import { $, html, setHtml } from "../base/dom.js";
import { cancel, later } from "../base/clock.js";
import { tipParts } from "../base/texts.js";

let timer = null;
let target = null;

export function hideTip() {
  if (timer !== null) cancel(timer);
  timer = null;
  target = null;
  $("#tip").hidden = true;
}

function show(el) {
  const label = el.dataset.tip || "";
  const { text, key } = tipParts(label);
  if (!label.trim() || label.trim() === (el.textContent || "").trim()) return;
  const tip = $("#tip");
  setHtml(tip, html`${text}${key ? html`<kbd>${key}</kbd>` : ""}`);
  tip.hidden = false;
  const r = el.getBoundingClientRect();
  const w = tip.offsetWidth;
  const h = tip.offsetHeight;
  const left = Math.max(6, Math.min(window.innerWidth - 6 - w, r.left + r.width / 2 - w / 2));
  let top = r.bottom + 6;
  if (top + h > window.innerHeight - 6) top = r.top - 6 - h;
  tip.style.left = left + "px";
  tip.style.top = top + "px";
}

function onOver(e) {
  const el = e.target.closest && e.target.closest("[title],[data-tip]");
  if (!el || el === target || el.tagName === "IFRAME") return;
  hideTip();
  if (el.hasAttribute("title")) {
    el.dataset.tip = el.getAttribute("title");
    el.removeAttribute("title");
  }
  target = el;
  timer = later(() => {
    timer = null;
    if (target === el && el.isConnected) show(el);
  }, 250);
}

function onOut(e) {
  if (!target) return;
  const to = e.relatedTarget;
  if (to && target.contains(to)) return;
  hideTip();
}

export function wireTooltips() {
  if (!(globalThis.matchMedia && matchMedia("(hover: hover)").matches)) return;
  document.addEventListener("mouseover", onOver);
  document.addEventListener("mouseout", onOut);
  for (const ev of ["mousedown", "keydown", "wheel"]) document.addEventListener(ev, hideTip, true);
  document.addEventListener("scroll", hideTip, true);
  window.addEventListener("blur", hideTip);
}
