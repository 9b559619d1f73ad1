// The status bar: one line on how the accounts are syncing, from get_status and the status
// event; the offer slot at its left is the update work's. The bar's two slots are replaced
// only when their markup changed, since status events come many times a second.
// Owns S.statusInfo. Commands: get_status.
import { invoke } from "./bridge.js";
import { $, html, setHtml } from "./dom.js";
import { statusLine } from "./texts.js";
import { ic } from "./icons.js";
import { S } from "./state.js";

const slotText = new WeakMap();
function fill(el, markup) {
  if (slotText.get(el) === markup.text) return;
  slotText.set(el, markup.text);
  setHtml(el, markup);
}

export function renderStatus() {
  const bar = $("#sbar");
  const line = statusLine(S.statusInfo, S.accounts);
  for (const c of ["ok", "syncing", "progress", "offline", "error"]) bar.classList.toggle(c, c === line.cls);
  const icon = line.cls === "ok" && S.accounts.length ? html`<span class="okdot"></span>` : html`<span class="sicon">${ic(line.icon, 14)}</span>`;
  const track = line.cls === "progress" ? html`<span class="track"><span class="fill" style="width:${line.p}%"></span></span>` : "";
  const main = line.fixAcc !== null
    ? html`<button class="sbtn" data-do="fixacc" data-acc="${line.fixAcc}" title="Fix sign-in">${icon}<span>${line.text}</span></button>${track}`
    : html`<button class="sbtn" data-do="refresh" title="Check for new mail">${icon}<span>${line.text}</span></button>${track}`;
  fill(bar.querySelector(".smain"), main);
}

// The status event: that account's entry replaced (appended when new).
export function onStatus(status) {
  if (!status || typeof status !== "object") return false;
  const list = S.statusInfo.accounts;
  const at = list.findIndex((s) => s.acc === status.acc);
  if (at >= 0) list[at] = status;
  else list.push(status);
  renderStatus();
  return true;
}

export async function fetchStatus() {
  try {
    const info = await invoke("get_status");
    if (info && Array.isArray(info.accounts)) S.statusInfo = info;
    return true;
  } catch {
    return false;
  }
}
