// The sidebar: the views with their counts, the accounts (sign-in trouble, unread counts,
// folder trees, drag to reorder) and the footer. Renders on "accounts", "folders", "counts",
// "view", "list", "status" and "settings". Runs the commands switchView, closeSettings and the
// data-do buttons'. Commands: get_folders (through data/loads.js), reorder_accounts,
// get_accounts.
import { invoke } from "../base/bridge.js";
import { $, errText, fmtCount, html, scrollKeeper, setHtml } from "../base/dom.js";
import { ic, wordMark } from "../base/icons.js";
import { folderKey, folderOf } from "../base/ids.js";
import { later } from "../base/clock.js";
import { COUNTED, SUBVIEWS, VIEWS } from "../base/view_defs.js";
import { cssColor } from "../base/blocks.js";
import { dropPlace, reorderIds } from "../base/rows.js";
import { run } from "../base/commands.js";
import { drawn } from "../model/hub.js";
import { S } from "../model/state.js";
import { toggleExpanded } from "../model/accounts.js";
import { setAccFilter, setView } from "../model/list.js";
import { loadAccounts, loadFolders, refreshAll } from "../data/loads.js";
import { closeDrawer, toast } from "../parts/overlays.js";

const statusOf = (id) => S.statusInfo.accounts.find((s) => s.acc === id);
const inError = (id) => (statusOf(id) || {}).state === "error";

// The entries are drawn without the current one's mark, which markCurrent sets on the drawn
// entries: a view change draws two classes instead of the whole sidebar.
function viewButton(v) {
  const n = COUNTED.has(v.key) ? S.counts[v.key] || 0 : 0;
  return html`<button class="nav" data-view="${v.key}" title="${v.title}">${ic(v.icon)}<span class="t">${v.title}</span>${
    n ? html`<span class="cnt">${fmtCount(n)}</span>` : ""
  }</button>`;
}

function accountTree(a) {
  const subs = SUBVIEWS.map((sv) => {
    const icon = VIEWS.find((v) => v.key === sv.key).icon;
    return html`<button class="nav sub" data-sub="${sv.key}" data-acc="${a.id}">${ic(icon)}<span class="t">${sv.title}</span></button>`;
  });
  const list = S.folders[a.id];
  const folders = (list || []).map((f) => {
    const pad = 22 + 14 * (Number(f.depth) || 0);
    return html`<button class="nav sub folder" data-folder="${f.name}" data-acc="${a.id}" style="padding-left:${pad}px" title="${f.display}">${ic("folder")}<span class="t">${f.display}</span>${
      f.unread ? html`<span class="cnt">${fmtCount(f.unread)}</span>` : ""
    }</button>`;
  });
  const none = list && list.length === 0 ? html`<div class="nav sub none">No other folders</div>` : "";
  return html`<div class="subs">${subs}${folders}${none}</div>`;
}

function accountRow(a) {
  const open = S.expanded.has(a.id);
  const err = inError(a.id);
  const unread = (S.counts.unread || {})[a.id] || 0;
  return html`<div class="acc" data-acc="${a.id}" style="--ac:${cssColor(a.color)}">
    <span class="bar"></span>
    <span class="an"><span class="t">${a.name}</span><span class="ae${err ? " bad" : ""}">${err ? "Sign in again" : a.email}</span></span>
    ${err ? html`<span class="warn">${ic("alert", 14)}</span>` : unread ? html`<span class="cnt">${fmtCount(unread)}</span>` : ""}
    <button class="chev${open ? " open" : ""}" data-chev="${a.id}" title="${open ? "Hide" : "Show"} folders">${ic("chevron", 14)}</button>
  </div>${open ? accountTree(a) : ""}`;
}

// Whether a drawn entry is the one shown: a view (not while searching all mail or in the
// settings), an account's subview or folder, all accounts or one account, the settings.
function isCurrent(el) {
  const d = el.dataset;
  const shown = !S.isGlobal && !S.insettings;
  if (d.view) return shown && S.view === d.view;
  if (d.sub) return shown && S.view === d.sub && S.accFilter === Number(d.acc);
  if (d.folder !== undefined) return S.view === folderKey(Number(d.acc), d.folder);
  if (d.accall !== undefined) return S.accFilter === null;
  if (el.classList.contains("acc")) return S.accFilter === Number(d.acc) && !folderOf(S.view);
  if (d.do === "settings") return S.insettings;
  return false;
}

// Sets the current entry's mark; an entry whose mark is right is left untouched.
function markCurrent(side) {
  for (const el of side.querySelectorAll(".nav, .acc")) {
    const current = isCurrent(el);
    if (el.classList.contains("cur") !== current) el.classList.toggle("cur", current);
  }
}

let sideScroll = null; // the scroll keeper of #side
let lastMarkup = ""; // the markup #side was last given

// A drawing that comes out as the markup already there is not set again: a view change
// draws the sidebar at once and again with the list's answer, mostly the same, and only
// the current entry's mark changes.
export function renderSide() {
  const side = $("#side");
  if (!sideScroll) sideScroll = scrollKeeper(side);
  const markup = html`<div class="brand">${wordMark()}
      <button class="ibtn sclose" data-side="close" title="Close menu">${ic("x", 16)}</button>
      <button class="ibtn srail" data-do="rail" title="Expand sidebar">${ic("menu")}</button></div>
    <button class="btn primary compose" data-do="compose" title="Compose (C)">${ic("edit")}<span class="t">Compose</span></button>
    <nav class="views">${VIEWS.map(viewButton)}</nav>
    <div class="sect">Accounts</div>
    ${
      S.accounts.length > 1
        ? html`<button class="nav" data-accall title="All accounts">${ic("layers")}<span class="t">All accounts</span></button>`
        : ""
    }
    <div class="accs">${S.accounts.map(accountRow)}</div>
    <button class="nav" data-do="account" title="Add account">${ic("plus")}<span class="t">Add account</span></button>
    <div class="foot">
      <button class="nav" data-do="bug" title="Report a problem">${ic("bug")}<span class="t">Report a problem</span></button>
      <button class="nav" data-do="keys" title="Shortcuts">${ic("keys")}<span class="t">Shortcuts</span></button>
      <button class="nav" data-do="settings" title="Settings">${ic("sliders")}<span class="t">Settings</span></button>
    </div>`;
  if (markup.text !== lastMarkup || !side.firstChild) {
    const scroll = sideScroll.get();
    setHtml(side, markup);
    lastMarkup = markup.text;
    sideScroll.restore(scroll);
  }
  markCurrent(side);
}

function chooseAccount(id) {
  run("closeSettings");
  if (folderOf(S.view)) setView("inbox", id);
  else setAccFilter(id);
  closeDrawer();
  refreshAll(true).catch(() => {});
}

function toggleFolders(id) {
  toggleExpanded(id);
  if (S.expanded.has(id)) loadFolders();
}

// ---- dragging accounts into an order of their own ----

let drag = null; // { id, row, startY, moved, target, after }
let swallowClick = false;

function clearMarks() {
  for (const el of document.querySelectorAll("#side .acc")) el.classList.remove("dragging", "dropb", "dropa");
  document.body.classList.remove("grabbing");
}

function onPointerDown(e) {
  const row = e.target.closest(".acc");
  if (!row || e.button !== 0 || S.accounts.length < 2 || e.target.closest(".chev")) return;
  drag = { id: Number(row.dataset.acc), startY: e.clientY, moved: false, target: null, after: false };
}

function onPointerMove(e) {
  if (!drag) return;
  if (!drag.moved) {
    if (Math.abs(e.clientY - drag.startY) < 6) return;
    drag.moved = true;
    document.body.classList.add("grabbing");
  }
  const rows = [...document.querySelectorAll("#side .acc")];
  const middles = rows.map((r) => {
    const b = r.getBoundingClientRect();
    return b.top + b.height / 2;
  });
  const place = dropPlace(middles, e.clientY);
  drag.target = Number(rows[place.index].dataset.acc);
  drag.after = place.after;
  for (const r of rows) {
    const id = Number(r.dataset.acc);
    r.classList.toggle("dragging", id === drag.id);
    r.classList.toggle("dropb", id === drag.target && !drag.after && id !== drag.id);
    r.classList.toggle("dropa", id === drag.target && drag.after && id !== drag.id);
  }
  e.preventDefault();
}

async function onPointerUp() {
  const d = drag;
  drag = null;
  if (!d || !d.moved) return;
  clearMarks();
  swallowClick = true;
  later(() => (swallowClick = false), 0);
  if (d.target === null || d.target === d.id) return;
  const ids = reorderIds(
    S.accounts.map((a) => a.id),
    d.id,
    d.target,
    d.after,
  );
  try {
    await invoke("reorder_accounts", { ids });
    await loadAccounts();
  } catch (e) {
    toast(errText(e));
  }
}

function onCancel() {
  if (drag && drag.moved) clearMarks();
  drag = null;
}

function onClick(e) {
  if (swallowClick) {
    swallowClick = false;
    return;
  }
  const t = e.target;
  const chev = t.closest("[data-chev]");
  if (chev) return toggleFolders(Number(chev.dataset.chev));
  const b = t.closest("[data-view],[data-sub],[data-folder],[data-accall],[data-do],[data-side],.acc");
  if (!b) return;
  if (b.dataset.side === "close") return $("#app").classList.toggle("drawer");
  if (b.dataset.do) return run(b.dataset.do, b);
  if (b.dataset.view) return run("switchView", b.dataset.view);
  if (b.dataset.sub) return run("switchView", b.dataset.sub, Number(b.dataset.acc));
  if (b.dataset.folder !== undefined) {
    const id = Number(b.dataset.acc);
    return run("switchView", folderKey(id, b.dataset.folder), id);
  }
  if (b.hasAttribute("data-accall")) return chooseAccount(null);
  if (b.classList.contains("acc")) return chooseAccount(Number(b.dataset.acc));
}

export function wireSide() {
  const side = $("#side");
  if (!sideScroll) sideScroll = scrollKeeper(side);
  side.addEventListener("click", drawn(onClick));
  side.addEventListener("pointerdown", drawn(onPointerDown));
  window.addEventListener("pointermove", drawn(onPointerMove));
  window.addEventListener("pointerup", drawn(onPointerUp));
  window.addEventListener("pointercancel", drawn(onCancel));
}
