// The conversation menus: snooze (presets and a picked time), More, the label or folder menu
// (find, create, tick) and the context menu of the rows. Owns the rows each menu acts on and the
// label menu's state. Runs the conversation commands with the rows the menu was opened for.
// Commands: get_folders, create_label, act (unlabel).
import { invoke } from "../base/bridge.js";
import { $, errText, html, plural, setHtml } from "../base/dom.js";
import { ic } from "../base/icons.js";
import { isLocal } from "../base/ids.js";
import { later, now } from "../base/clock.js";
import { isNarrow } from "../base/layout.js";
import { snoozeText } from "../base/dates.js";
import { dateField, pickedTime, presetButtons } from "../base/snooze.js";
import { isGmailAcc } from "../base/account_rules.js";
import { run, runOn, runOnMany } from "../base/commands.js";
import { drawn } from "../model/hub.js";
import { S, acc, conv } from "../model/state.js";
import { loadFolders, loadList, loadThread } from "../data/loads.js";
import { closeMenus, toast } from "../parts/overlays.js";

let menuIds = []; // the rows of the open snooze or More menu
let ctxIds = []; // the rows of the context menu

// ---- menus ----

function place(menu, anchor) {
  if (!anchor || isNarrow()) return;
  const frame = $("#frame").getBoundingClientRect();
  const b = anchor.getBoundingClientRect();
  const left = Math.max(8, Math.min(b.left - frame.left, frame.width - 308));
  const top = Math.max(8, Math.min(b.bottom - frame.top + 6, frame.height - 270));
  menu.style.left = left + "px";
  menu.style.top = top + "px";
}

function fillSnooze() {
  const list = $("#snzList");
  setHtml(
    list,
    html`<div class="mhd">Snooze until</div>${presetButtons().map((p) => html`<button data-sec="${p.sec}">${p.text}</button>`)}<button data-pick>Pick date and time…</button>`,
  );
  $("#snzPick").hidden = true;
  list.hidden = false;
  $("#snzD").value = dateField(now() + 86400000);
  $("#snzD").min = dateField(now());
  $("#snzT").value = "08:00";
}

export function openMenu(id, ids, anchor) {
  closeMenus();
  menuIds = ids;
  const menu = $("#" + id);
  if (id === "snz") fillSnooze();
  menu.hidden = false;
  place(menu, anchor);
}

function snoozeAt(sec) {
  const ids = menuIds;
  closeMenus();
  const when = snoozeText(String(sec), now());
  const head = ids.length === 1 ? "Snoozed" : plural(ids.length) + " snoozed";
  run("apply", ids, "snooze", head + " until " + when + ".", { until: sec, label: String(sec) });
}

function onSnoozeClick(e) {
  const t = e.target;
  const preset = t.closest("[data-sec]");
  if (preset) return snoozeAt(Number(preset.dataset.sec));
  if (t.closest("[data-pick]")) {
    $("#snzList").hidden = true;
    $("#snzPick").hidden = false;
    return;
  }
  const chip = t.closest("[data-time]");
  if (chip) {
    $("#snzT").value = chip.dataset.time;
    return;
  }
  if (t.closest("#snzBack")) {
    $("#snzPick").hidden = true;
    $("#snzList").hidden = false;
    return;
  }
  if (t.closest("#snzGo")) {
    const ms = pickedTime($("#snzD").value, $("#snzT").value, now());
    if (ms === null) return toast("Pick a time in the future.");
    snoozeAt(Math.floor(ms / 1000));
  }
}

function onMoreClick(e) {
  const b = e.target.closest("[data-act]");
  if (!b) return;
  e.stopPropagation();
  const id = menuIds[0];
  closeMenus();
  runOn(b.dataset.act, id, null);
}

// ---- the label menu ----

let lblState = null; // { ids, acc, gmail, folders }

export async function openLabelMenu(ids, anchor) {
  const first = conv(ids[0]);
  if (!first) return;
  const mine = ids.filter((id) => (conv(id) || {}).acc === first.acc);
  let folders = [];
  try {
    const got = await invoke("get_folders", { account: first.acc });
    folders = Array.isArray(got) ? got : [];
  } catch {
    folders = [];
  }
  const gmail = isGmailAcc(acc(first.acc));
  lblState = { ids: mine, acc: first.acc, gmail, folders };
  closeMenus();
  const menu = $("#lbl");
  setHtml(
    menu,
    html`<div class="mhd" id="lblT">${gmail ? "Label as" : "Move to"}</div><input id="lblQ" placeholder="${gmail ? "Find or create a label" : "Find or create a folder"}" autocomplete="off" spellcheck="false"><div id="lblList"></div>`,
  );
  menu.hidden = false;
  place(menu, anchor);
  renderLabelMenu();
  later(() => $("#lblQ") && $("#lblQ").focus(), 20);
}

const isOn = (name) => lblState.ids.every((id) => ((conv(id) || {}).labels || []).some((l) => l.name === name));

export function renderLabelMenu() {
  if (!lblState) return;
  const q = ($("#lblQ").value || "").trim().toLowerCase();
  const list = lblState.folders.filter(
    (f) => !q || f.display.toLowerCase().includes(q) || f.name.toLowerCase().includes(q),
  );
  const exact = lblState.folders.some((f) => f.display.toLowerCase() === q || f.name.toLowerCase() === q);
  const typed = ($("#lblQ").value || "").trim();
  const buttons = list.map(
    (f) =>
      html`<button data-lname="${f.name}" data-ldisp="${f.display}" data-on="${isOn(f.name) ? "1" : ""}" style="padding-left:${8 + 14 * (Number(f.depth) || 0)}px">${
        isOn(f.name) ? ic("check", 14) : html`<span class="ict"></span>`
      }<span>${f.display}</span></button>`,
  );
  if (q && !exact) buttons.push(html`<button data-create>${ic("plus", 14)}<span>Create “${typed}”</span></button>`);
  setHtml(
    $("#lblList"),
    buttons.length
      ? html`${buttons}`
      : html`<div class="mhint">${lblState.gmail ? "No labels yet. Type a name to create one." : "No folders yet. Type a name to create one."}</div>`,
  );
}

export async function pickLabel(name, display, on) {
  closeMenus();
  const st = lblState;
  if (!st) return;
  if (st.gmail && on) {
    try {
      await invoke("act", { convs: st.ids, action: "unlabel", until: null, label: name });
    } catch (e) {
      return toast(errText(e));
    }
    try {
      await loadList();
    } catch {
      // the list keeps its rows
    }
    if (S.selId && st.ids.includes(S.selId)) await loadThread();
    return toast("Label “" + display + "” removed.");
  }
  return run("apply", st.ids, "label", st.gmail ? "Labelled “" + display + "”." : "Moved to “" + display + "”.", {
    label: name,
    moves: !st.gmail,
  });
}

async function createLabel() {
  const typed = ($("#lblQ").value || "").trim();
  if (!typed || !lblState) return;
  let name;
  try {
    name = await invoke("create_label", { account: lblState.acc, name: typed });
  } catch (e) {
    return toast(errText(e));
  }
  if (S.expanded.has(lblState.acc)) await loadFolders();
  return pickLabel(name, typed, false);
}

function onLabelClick(e) {
  const b = e.target.closest("button");
  if (!b) return;
  if (b.hasAttribute("data-create")) return createLabel();
  if (b.dataset.lname !== undefined) return pickLabel(b.dataset.lname, b.dataset.ldisp, b.dataset.on === "1");
}

function onLabelKey(e) {
  if (e.target.id !== "lblQ") return;
  if (e.key === "Escape") {
    e.stopPropagation();
    e.preventDefault();
    return closeMenus();
  }
  if (e.key === "Enter") {
    e.preventDefault();
    const first = $("#lblList button");
    if (first) first.click();
  }
}

// ---- the context menu ----

let ctxAt = null; // where the context menu showed: { left, top }

export function openCtx(e, id) {
  const row = conv(id);
  if (!row || isLocal(id)) return false;
  const ids = S.sel.has(id) && S.sel.size > 1 ? [...S.sel] : [id];
  ctxIds = ids;
  const rows = ids.map(conv).filter(Boolean);
  const unread = rows.some((r) => r.unread);
  const starred = rows.every((r) => r.pinned);
  const st = row.state;
  const inTrash = st === "trash";
  const inSpam = st === "spam";
  const inInbox = st === "inbox" || st === "snoozed";
  const item = (name, icon, label, key, danger) =>
    html`<button class="${danger ? "danger" : ""}" data-ctx="${name}">${ic(icon, 15)}<span>${label}</span>${key ? html`<kbd>${key}</kbd>` : ""}</button>`;
  const sep = html`<div class="msep"></div>`;
  const parts = [];
  if (ids.length > 1) parts.push(html`<div class="mhd">${ids.length} conversations</div>`);
  else
    parts.push(
      item("open", "mail", "Open"),
      sep,
      item("reply", "reply", "Reply", "R"),
      item("replyall", "replyall", "Reply all", "A"),
      item("fwd", "forward", "Forward", "F"),
      sep,
    );
  parts.push(unread ? item("read", "mail", "Mark as read") : item("unread", "mail", "Mark as unread", "U"));
  if (!inTrash && !inSpam) {
    parts.push(starred ? item("unpin", "star", "Remove star", "S") : item("pin", "star", "Star", "S"));
    parts.push(
      isGmailAcc(acc(row.acc)) ? item("label", "tag", "Label…", "L") : item("label", "folder", "Move to…", "L"),
    );
  }
  parts.push(sep);
  if (inInbox) parts.push(item("done", "check", "Done", "E"), item("snooze", "clock", "Snooze…", "H"));
  else if (inTrash) parts.push(item("restore", "inbox", "Restore"));
  else parts.push(item("restore", "inbox", inSpam ? "Not spam" : "Move to inbox"));
  if (!inSpam && !inTrash) parts.push(item("spam", "spam", "Mark as spam", "!", true));
  parts.push(
    inTrash ? item("purge", "trash", "Delete forever", "", true) : item("trash", "trash", "Delete", "#", true),
  );
  closeMenus();
  const menu = $("#ctx");
  setHtml(menu, html`${parts}`);
  menu.hidden = false;
  if (!isNarrow()) {
    const frame = $("#frame").getBoundingClientRect();
    const w = menu.offsetWidth;
    const h = menu.offsetHeight;
    const left = Math.max(8, Math.min(e.clientX - frame.left, frame.width - w - 8));
    const top = Math.max(8, Math.min(e.clientY - frame.top, frame.height - h - 8));
    menu.style.left = left + "px";
    menu.style.top = top + "px";
  }
  return true;
}

export function contextMenu(id, x, y) {
  return openCtx({ clientX: x, clientY: y }, id);
}

async function ctxDo(name) {
  const menu = $("#ctx");
  ctxAt = { left: menu.style.left, top: menu.style.top };
  closeMenus();
  const ids = ctxIds;
  const count = ids.length === 1 ? "Conversation" : plural(ids.length);
  const putAtCtx = (id) => {
    if (isNarrow()) return;
    const m = $("#" + id);
    m.style.left = ctxAt.left;
    m.style.top = ctxAt.top;
  };
  switch (name) {
    case "open":
    case "reply":
    case "replyall":
    case "fwd":
      await run("select", ids[0]);
      if (name !== "open") runOn(name, ids[0], null);
      return;
    case "label":
      await openLabelMenu(ids, null);
      return putAtCtx("lbl");
    case "snooze":
      openMenu("snz", ids, null);
      return putAtCtx("snz");
    default:
      runOnMany(name, ids, count);
  }
}

// Removing a label through its chip in the reader.
export function unlabel(id, name, display) {
  const c = conv(id);
  if (!c) return;
  lblState = { ids: [id], acc: c.acc, gmail: true, folders: [] };
  return pickLabel(name, display, true);
}

export function wireMenus() {
  $("#snz").addEventListener("click", drawn(onSnoozeClick));
  $("#more").addEventListener("click", drawn(onMoreClick));
  $("#lbl").addEventListener("click", drawn(onLabelClick));
  $("#lbl").addEventListener(
    "input",
    drawn((e) => {
      if (e.target.id === "lblQ") renderLabelMenu();
    }),
  );
  $("#lbl").addEventListener("keydown", drawn(onLabelKey));
  $("#ctx").addEventListener(
    "click",
    drawn((e) => {
      const b = e.target.closest("[data-ctx]");
      if (b) ctxDo(b.dataset.ctx);
    }),
  );
}
