// Conversation actions: `apply` (rows that leave the view go at once, the next row opens, the
// `act` command runs, a failure reloads the rows back, a toast offers Undo with the batch id),
// the dispatcher of data-act buttons of the list and the reader, the bulk bar, "Mark all as
// done", the snooze, More, label and context menus, and emptying Trash.
// Owns S.lastBatch, S.menuIds, S.ctxIds and the label menu's state.
// Commands: act, undo, empty_trash, get_folders, create_label, cancel_send, send_now,
// allow_images, delete_draft.
import { invoke } from "./bridge.js";
import { $, errText, html, plural, setHtml } from "./dom.js";
import { ic } from "./icons.js";
import { folderKey, isLocal } from "./ids.js";
import { S, acc, conv } from "./state.js";
import { later, now } from "./clock.js";
import { snoozeText } from "./dates.js";
import { ask, closeMenus, toast } from "./modal.js";
import { loadFolders, loadList, loadThread, refreshAll } from "./data.js";
import { renderSide } from "./sidebar.js";
import { flat, renderList } from "./list.js";
import { copyMarkdown, copyThreadMarkdown, isMobile, renderReader, select } from "./reader.js";
import { applyPaper, adaptOn } from "./paper.js";
import { openDraft, resumeDraft, startCompose } from "./composer.js";
import { dateField, pickedTime, presetButtons } from "./snooze.js";

export const isGmailAcc = (a) =>
  !!a && (a.provider === "gmail" || /(^|\.)(gmail\.com|googlemail\.com)$/i.test(String(a.imapHost || "")));

// ---- apply ----

function leaves(action, ids, extra) {
  if (S.isGlobal) return false;
  if (["done", "spam", "trash", "purge", "snooze"].includes(action)) return true;
  if (action === "restore") return S.view !== "inbox";
  if (action === "unpin") return S.view === "pinned";
  if (action === "label" && extra.moves) {
    const first = conv(ids[0]);
    return !first || S.view !== folderKey(first.acc, extra.label);
  }
  return false;
}

function closeOpenAndMoveOn(pos) {
  const rows = flat();
  const next = rows.length ? rows[Math.min(pos, rows.length - 1)].id : null;
  $("#app").classList.remove("reading");
  S.selId = null;
  S.thread = null;
  return next;
}

function openNext(next) {
  if (next && !isMobile()) select(next, false);
  else renderReader();
}

async function reloadDrawn() {
  try {
    await loadList();
  } catch {
    // the list keeps its rows
  }
  renderSide();
  renderList();
}

export async function apply(ids, action, message, extra = {}) {
  ids = ids.filter(Boolean);
  if (!ids.length) return;
  const pos = S.selId ? flat().findIndex((r) => r.id === S.selId) : -1;
  const out = leaves(action, ids, extra);
  if (out) {
    const gone = new Set(ids);
    S.convs = S.convs.filter((c) => !gone.has(c.id));
    for (const id of ids) S.sel.delete(id);
    S.total = Math.max(0, S.total - ids.length);
    if (S.selId && gone.has(S.selId)) {
      const next = closeOpenAndMoveOn(pos);
      renderList();
      openNext(next);
    } else renderList();
  }
  let batch;
  try {
    batch = await invoke("act", { convs: ids, action, until: extra.until ?? null, label: extra.label ?? null });
  } catch (e) {
    toast(errText(e));
    if (out) await reloadDrawn();
    return;
  }
  S.lastBatch = batch;
  for (const id of ids) S.sel.delete(id);
  await afterAct(ids, pos);
  if (extra.final) return toast(message);
  toast(message, () => undoBatch(batch, ids));
}

async function afterAct(ids, pos) {
  try {
    await loadList();
  } catch {
    // drawn as it is
  }
  if (S.selId && !conv(S.selId) && S.thread) {
    const next = closeOpenAndMoveOn(pos);
    renderSide();
    renderList();
    return openNext(next);
  }
  renderSide();
  renderList();
  if (S.selId && ids.includes(S.selId)) {
    await loadThread();
    renderReader();
  }
}

async function undoBatch(batch, ids) {
  try {
    await invoke("undo", { batch });
  } catch (e) {
    return toast(errText(e));
  }
  await reloadDrawn();
  if (ids.length === 1 && !isMobile()) return select(ids[0], false);
  if (S.selId) {
    await loadThread();
    renderReader();
  }
}

// ---- the dispatcher ----

const stateOf = (id) => (S.thread && S.thread.id === id ? S.thread.state : (conv(id) || {}).state);
const starredOf = (id) => (S.thread && S.thread.id === id ? S.thread.pinned : !!(conv(id) || {}).pinned);
const RESTORED = { trash: "Restored.", spam: "Not spam. Moved to inbox.", snoozed: "Unsnoozed." };

function outboxId(button) {
  if (button && button.dataset.ob) return Number(button.dataset.ob);
  if (S.selId && String(S.selId).startsWith("o:")) return Number(S.selId.slice(2));
  return null;
}

async function unsend(button) {
  const id = outboxId(button);
  if (id === null) return;
  let draft;
  try {
    draft = await invoke("cancel_send", { id });
  } catch (e) {
    return toast(errText(e));
  }
  if (!draft) return toast("Too late, the message was already sent.");
  if (draft.id) openDraft("d:" + draft.id);
  refreshAll(true);
}

async function sendNow(button) {
  const id = outboxId(button);
  if (id === null) return;
  try {
    await invoke("send_now", { id });
  } catch (e) {
    return toast(errText(e));
  }
  toast("Sending now…");
}

async function replyTo(name, id) {
  if (!S.thread || S.thread.id !== id) await select(id);
  // A conversation with a saved reply continues that draft.
  if (S.thread && S.thread.id === id && Array.isArray(S.thread.draft) && S.thread.draft[0]) {
    return resumeDraft(Number(S.thread.draft[0]));
  }
  return startCompose(name === "fwd" ? "fwd" : name, id);
}

async function imagesAlways(button) {
  const email = button.dataset.email || "";
  try {
    await invoke("allow_images", { email });
  } catch (e) {
    // Saying "always shown" after a refusal would be untrue: the next opening would hide them.
    return toast(errText(e));
  }
  if (S.thread) S.thread.imagesAllowed = true;
  renderReader();
  toast("Images from " + email + " are now always shown.");
}

async function dropDraft(button) {
  const id = Number(button.dataset.d);
  try {
    await invoke("delete_draft", { id });
  } catch (e) {
    // The draft is still stored: the note stays and the error says why.
    return toast(errText(e));
  }
  if (S.thread) S.thread.draft = null;
  renderReader();
  toast("Draft discarded.");
  await reloadDrawn();
}

async function unread(id) {
  try {
    await invoke("act", { convs: [id], action: "unread", until: null, label: null });
  } catch (e) {
    return toast(errText(e));
  }
  $("#app").classList.remove("reading");
  if (S.selId === id) {
    S.selId = null;
    S.thread = null;
  }
  await refreshAll(true);
  renderReader();
  toast("Marked as unread.");
}

// The dispatcher of data-act buttons; `id` is the row's id (list) or the open id (reader).
export function act(name, id, button) {
  switch (name) {
    case "back":
      return $("#app").classList.remove("reading");
    case "quoted": {
      const block = button && button.nextElementSibling;
      if (block) block.hidden = !block.hidden;
      return;
    }
    case "unsend":
      return unsend(button);
    case "sendnow":
      return sendNow(button);
    case "discard":
    case "send":
    case "ccbcc":
    case "tpl":
    case "attach":
    case "rmatt":
      return; // the composer's own buttons, handled where it is drawn
  }
  const c = conv(id);
  if (!c) return;
  const accName = acc(c.acc).name;
  switch (name) {
    case "done":
      return apply([id], "done", "Marked as done. Archived in " + accName + ".");
    case "restore":
      return apply([id], "restore", RESTORED[stateOf(id)] || "Moved to inbox.");
    case "spam":
      return apply([id], "spam", "Marked as spam. Moved to Spam in " + accName + ".");
    case "trash":
      return apply([id], "trash", "Deleted. Moved to Trash in " + accName + ".");
    case "purge":
      return purge([id], "Conversation");
    case "pin":
      return starredOf(id) ? apply([id], "unpin", "Star removed.") : apply([id], "pin", "Starred.");
    case "unread":
      return unread(id);
    case "snooze":
      return openMenu("snz", [id], button || $("#b-snz"));
    case "more":
      return openMenu("more", [id], button);
    case "label":
      return openLabelMenu([id], (button && button.closest("#reader,#rows") ? button : null) || $("#b-lbl"));
    case "unlabel":
      lblState = { ids: [id], acc: c.acc, gmail: true, folders: [] };
      return pickLabel(button.dataset.l, button.dataset.d, true);
    case "copythread":
      return copyThreadMarkdown();
    case "copymd":
      return copyMarkdown(Number(button.dataset.i));
    case "imgs":
      if (S.thread) S.thread.showImgs = true;
      return renderReader();
    case "imgsalways":
      return imagesAlways(button);
    case "adapt":
      if (S.thread) S.thread.adapt = !adaptOn();
      return applyPaper();
    case "reply":
    case "replyall":
    case "fwd":
      return replyTo(name, id);
    case "resumedraft":
      return resumeDraft(Number(button.dataset.d));
    case "dropdraft":
      return dropDraft(button);
  }
}

export const readerAction = act;
export const rowAction = act;

function purge(ids, count) {
  const body =
    count === "Conversation"
      ? "This conversation will be deleted for good, also on the server. This cannot be undone."
      : count + " will be deleted for good, also on the server. This cannot be undone.";
  return ask("Delete for good?", html`${body}`, "Delete for good", true).then((yes) => {
    if (yes)
      apply(ids, "purge", count === "Conversation" ? "Deleted for good." : count + " deleted for good.", {
        final: true,
      });
  });
}

// ---- ticked rows ----

export function bulkAction(name, button) {
  const ids = [...S.sel];
  const count = plural(ids.length);
  switch (name) {
    case "done":
      return apply(ids, "done", count + " marked as done.");
    case "spam":
      return apply(ids, "spam", count + " marked as spam.");
    case "trash":
      return apply(ids, "trash", count + " deleted.");
    case "restore":
      return apply(ids, "restore", count + " restored.");
    case "purge":
      return purge(ids, count);
    case "pin":
      return apply(ids, "pin", count + " starred.");
    case "snooze":
      return openMenu("snz", ids, button);
    case "label":
      return openLabelMenu(ids, button);
  }
}

export function groupDone(ids, toastText) {
  return apply(ids, "done", toastText);
}

// A key on the open row, or on the ticked rows with `bulk`.
export function keyAction(name, { id, bulk }) {
  if (bulk) {
    if (["done", "snooze", "pin", "label", "spam", "trash", "restore", "purge"].includes(name)) {
      const anchor = name === "snooze" || name === "label" ? $("#chips [data-bulk='" + name + "']") : null;
      return bulkAction(name, anchor);
    }
    return;
  }
  if (!id || isLocal(id)) return;
  if (name === "snooze") return act("snooze", id, $("#b-snz"));
  if (name === "label") return act("label", id, null);
  return act(name, id, null);
}

// ---- menus ----

function place(menu, anchor) {
  if (!anchor || isMobile()) return;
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
  S.menuIds = ids;
  const menu = $("#" + id);
  if (id === "snz") fillSnooze();
  menu.hidden = false;
  place(menu, anchor);
}

function snoozeAt(sec) {
  const ids = S.menuIds;
  closeMenus();
  const when = snoozeText(String(sec), now());
  const head = ids.length === 1 ? "Snoozed" : plural(ids.length) + " snoozed";
  apply(ids, "snooze", head + " until " + when + ".", { until: sec, label: String(sec) });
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
  const id = S.menuIds[0];
  closeMenus();
  act(b.dataset.act, id, null);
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
    await reloadDrawn();
    if (S.selId && st.ids.includes(S.selId)) {
      await loadThread();
      renderReader();
    }
    return toast("Label “" + display + "” removed.");
  }
  return apply(st.ids, "label", st.gmail ? "Labelled “" + display + "”." : "Moved to “" + display + "”.", {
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
  if (S.expanded.has(lblState.acc)) {
    await loadFolders();
    renderSide();
  }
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
  S.ctxIds = ids;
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
  if (!isMobile()) {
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
  const ids = S.ctxIds;
  const count = ids.length === 1 ? "Conversation" : plural(ids.length);
  const putAtCtx = (id) => {
    if (isMobile()) return;
    const m = $("#" + id);
    m.style.left = ctxAt.left;
    m.style.top = ctxAt.top;
  };
  switch (name) {
    case "open":
    case "reply":
    case "replyall":
    case "fwd":
      await select(ids[0]);
      if (name !== "open") act(name, ids[0], null);
      return;
    case "read":
    case "unread": {
      try {
        await invoke("act", { convs: ids, action: name, until: null, label: null });
      } catch (e) {
        return toast(errText(e));
      }
      if (name === "unread" && S.selId && ids.includes(S.selId)) {
        S.selId = null;
        S.thread = null;
        $("#app").classList.remove("reading");
      }
      await refreshAll(name === "read");
      if (name === "unread") renderReader();
      return toast((ids.length > 1 ? count + " marked as " : "Marked as ") + name + ".");
    }
    case "label":
      await openLabelMenu(ids, null);
      return putAtCtx("lbl");
    case "snooze":
      openMenu("snz", ids, null);
      return putAtCtx("snz");
    case "purge":
      return purge(ids, count);
    case "done":
      return apply(ids, "done", count + " marked as done.");
    case "spam":
      return apply(ids, "spam", count + " marked as spam.");
    case "trash":
      return apply(ids, "trash", count + " deleted.");
    case "restore":
      return apply(ids, "restore", count + " restored.");
    case "pin":
      return apply(ids, "pin", count + " starred.");
    case "unpin":
      return apply(ids, "unpin", "Star removed.");
  }
}

// ---- Empty Trash ----

export async function emptyTrash() {
  const target = S.accFilter;
  const scope = target !== null ? html` of <b>${acc(target).name}</b>` : "";
  const yes = await ask(
    "Empty Trash?",
    html`Everything in Trash${scope} is deleted for good, also on the server. This cannot be undone.`,
    "Empty Trash",
    true,
  );
  if (!yes) return;
  try {
    await invoke("empty_trash", { acc: target });
  } catch (e) {
    return toast(errText(e));
  }
  S.selId = null;
  S.thread = null;
  $("#app").classList.remove("reading");
  await reloadDrawn();
  renderReader();
  toast("Trash emptied.");
}

export function wireActions() {
  $("#snz").addEventListener("click", onSnoozeClick);
  $("#more").addEventListener("click", onMoreClick);
  $("#lbl").addEventListener("click", onLabelClick);
  $("#lbl").addEventListener("input", (e) => {
    if (e.target.id === "lblQ") renderLabelMenu();
  });
  $("#lbl").addEventListener("keydown", onLabelKey);
  $("#ctx").addEventListener("click", (e) => {
    const b = e.target.closest("[data-ctx]");
    if (b) ctxDo(b.dataset.ctx);
  });
}
