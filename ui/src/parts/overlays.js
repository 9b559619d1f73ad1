// The skeleton's overlays, menus, the drawer and the toast: openModal, ask (the one confirmation), closeAll,
// anyOpen, toast and undo. Owns the toast's Undo slot and its timer.
import { $, setHtml } from "../base/dom.js";
import { cancel, later } from "../base/clock.js";

export const MENUS = ["snz", "lbl", "ctx", "tplm", "more"];

let undoFn = null; // the toast's Undo
let toastT = null; // its timer

let askResolve = null; // the open confirmation's answer, or null

const overlays = () => Array.from(document.querySelectorAll(".ov"));

function answerAsk(value) {
  const resolve = askResolve;
  askResolve = null;
  $("#m-ask").hidden = true;
  if (resolve) resolve(value);
}

export const askOpen = () => askResolve !== null;

export function closeMenus() {
  for (const id of MENUS) $("#" + id).hidden = true;
}

export function closeDrawer() {
  $("#app").classList.remove("drawer");
}

export function closeAll() {
  if (askResolve) answerAsk(false);
  for (const ov of overlays()) ov.hidden = true;
  closeMenus();
  closeDrawer();
}

export function anyOpen() {
  return (
    overlays().some((ov) => !ov.hidden) ||
    MENUS.some((id) => !$("#" + id).hidden) ||
    $("#app").classList.contains("drawer")
  );
}

export function openModal(id) {
  closeAll();
  $("#" + id).hidden = false;
}

// Shows the confirmation over whatever is open: true for OK, false for Cancel, Esc, the
// backdrop or closeAll. `body` is markup (callers escape).
export function ask(title, body, okLabel, danger) {
  if (askResolve) answerAsk(false);
  $("#askT").textContent = title;
  setAskBody(body);
  const ok = $("#askOk");
  ok.textContent = okLabel || "OK";
  ok.classList.toggle("dangerfill", !!danger);
  $("#m-ask").hidden = false;
  later(() => (danger ? $("#askNo") : ok).focus(), 30);
  return new Promise((resolve) => {
    askResolve = resolve;
  });
}

const setAskBody = (body) => setHtml($("#askB"), body);

export const cancelAsk = () => answerAsk(false);

export function wireAsk() {
  $("#askOk").addEventListener("click", () => answerAsk(true));
  $("#askNo").addEventListener("click", () => answerAsk(false));
}

// The single toast: a new one replaces the one showing, its timer and its Undo slot. With
// `drain`, a line along its bottom drains over the duration.
export function toast(message, onUndo, duration = 5000, drain = false) {
  const el = $("#toast");
  if (toastT !== null) cancel(toastT);
  $("#toastMsg").textContent = message;
  undoFn = onUndo || null;
  $("#toastUndo").hidden = !onUndo;
  el.classList.remove("aur");
  if (drain) {
    el.style.setProperty("--dur", duration + "ms");
    void el.offsetWidth; // restart the drain for this toast
    el.classList.add("aur");
  }
  el.hidden = false;
  toastT = later(() => {
    el.hidden = true;
    undoFn = null;
    toastT = null;
  }, duration);
}

export function undo() {
  const fn = undoFn;
  if (!fn) return;
  undoFn = null;
  if (toastT !== null) cancel(toastT);
  toastT = null;
  $("#toast").hidden = true;
  fn();
}
