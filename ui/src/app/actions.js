// The conversation commands, each defined once for the toolbar, the rows' buttons, the bulk
// bar, the context menu, the More menu and the keys: `apply` (rows that leave the view go at
// once, the next row opens, the `act` command runs, a failure reloads the rows back, a toast
// offers Undo with the batch id), the outbox's Undo send and Send now, replies, images, the
// draft note's buttons and emptying Trash. Runs select and compose.
// Commands: act, undo, empty_trash, cancel_send, send_now, allow_images, delete_draft.
import { invoke } from "../base/bridge.js";
import { $, errText, html, plural } from "../base/dom.js";
import { folderKey, isLocal } from "../base/ids.js";
import { isNarrow } from "../base/layout.js";
import { isGmailAcc } from "../base/account_rules.js";
import { run } from "../base/commands.js";
import { S, acc, conv } from "../model/state.js";
import { dropRows, flatRows } from "../model/list.js";
import { setOpen, untick } from "../model/selection.js";
import { clearThread, patchThread } from "../model/thread.js";
import { loadList, loadThread, refreshAll } from "../data/loads.js";
import { ask, toast } from "../parts/overlays.js";
import { adaptOn, applyPaper } from "../parts/paper.js";
import { copyMarkdown, copyThreadMarkdown } from "../views/reader.js";
import { openLabelMenu, openMenu, unlabel } from "../views/menus.js";
import { openDraft, resumeDraft, startCompose } from "../views/composer.js";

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

export const leaveReading = () => $("#app").classList.remove("reading");

// The open row closes and the row at its place opens (above the narrow layout); the pane
// keeps its drawing until that row is drawn.
function moveOn(pos) {
  const rows = flatRows();
  const next = rows.length ? rows[Math.min(pos, rows.length - 1)].id : null;
  const opens = !!next && !isNarrow();
  leaveReading();
  setOpen(null);
  clearThread(opens);
  if (opens) run("select", next, false);
}

export async function reloadDrawn() {
  try {
    await loadList();
  } catch {
    // the list keeps its rows
  }
}

export async function apply(ids, action, message, extra = {}) {
  ids = ids.filter(Boolean);
  if (!ids.length) return;
  const pos = S.selId ? flatRows().findIndex((r) => r.id === S.selId) : -1;
  const out = leaves(action, ids, extra);
  if (out) {
    const open = S.selId;
    dropRows(ids);
    untick(ids);
    if (open && ids.includes(open)) moveOn(pos);
  }
  let batch;
  try {
    batch = await invoke("act", { convs: ids, action, until: extra.until ?? null, label: extra.label ?? null });
  } catch (e) {
    toast(errText(e));
    if (out) await reloadDrawn();
    return;
  }
  untick(ids);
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
  if (S.selId && !conv(S.selId) && S.thread) return moveOn(pos);
  if (S.selId && ids.includes(S.selId)) await loadThread();
}

async function undoBatch(batch, ids) {
  try {
    await invoke("undo", { batch });
  } catch (e) {
    return toast(errText(e));
  }
  await reloadDrawn();
  if (ids.length === 1 && !isNarrow()) return run("select", ids[0], false);
  if (S.selId) await loadThread();
}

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

// ---- the single-row helpers ----

const stateOf = (id) => (S.thread && S.thread.id === id ? S.thread.state : (conv(id) || {}).state);
const starredOf = (id) => (S.thread && S.thread.id === id ? S.thread.pinned : !!(conv(id) || {}).pinned);
const RESTORED = { trash: "Restored.", spam: "Not spam. Moved to inbox.", snoozed: "Unsnoozed." };
const accName = (id) => acc((conv(id) || {}).acc).name;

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
  if (!S.thread || S.thread.id !== id) await run("select", id);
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
  patchThread({ imagesAllowed: true });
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
  patchThread({ draft: null });
  toast("Draft discarded.");
  await reloadDrawn();
}

async function unreadOne(id) {
  try {
    await invoke("act", { convs: [id], action: "unread", until: null, label: null });
  } catch (e) {
    return toast(errText(e));
  }
  leaveReading();
  if (S.selId === id) {
    setOpen(null);
    clearThread(true);
  }
  await refreshAll(true);
  if (!S.selId) clearThread();
  toast("Marked as unread.");
}

// Read or unread on several rows; the open row closes when it is marked unread.
async function markRead(ids, name, count) {
  try {
    await invoke("act", { convs: ids, action: name, until: null, label: null });
  } catch (e) {
    return toast(errText(e));
  }
  if (name === "unread" && S.selId && ids.includes(S.selId)) {
    setOpen(null);
    clearThread(true);
    leaveReading();
  }
  await refreshAll(name === "read");
  if (name === "unread" && !S.selId) clearThread();
  return toast((ids.length > 1 ? count + " marked as " : "Marked as ") + name + ".");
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
  setOpen(null);
  leaveReading();
  await reloadDrawn();
  clearThread();
  toast("Trash emptied.");
}

// ---- the table ----

// A command that needs a row of the list (the open one, or the one pointed at).
const onRow = (fn) => (id, button) => {
  if (!conv(id)) return;
  return fn(id, button);
};

export const CONVERSATION_COMMANDS = {
  done: {
    one: onRow((id) => apply([id], "done", "Marked as done. Archived in " + accName(id) + ".")),
    many: (ids, count) => apply(ids, "done", count + " marked as done."),
  },
  restore: {
    one: onRow((id) => apply([id], "restore", RESTORED[stateOf(id)] || "Moved to inbox.")),
    many: (ids, count) => apply(ids, "restore", count + " restored."),
  },
  spam: {
    one: onRow((id) => apply([id], "spam", "Marked as spam. Moved to Spam in " + accName(id) + ".")),
    many: (ids, count) => apply(ids, "spam", count + " marked as spam."),
  },
  trash: {
    one: onRow((id) => apply([id], "trash", "Deleted. Moved to Trash in " + accName(id) + ".")),
    many: (ids, count) => apply(ids, "trash", count + " deleted."),
  },
  purge: {
    one: onRow((id) => purge([id], "Conversation")),
    many: (ids, count) => purge(ids, count),
  },
  pin: {
    one: onRow((id) => (starredOf(id) ? apply([id], "unpin", "Star removed.") : apply([id], "pin", "Starred."))),
    many: (ids, count) => apply(ids, "pin", count + " starred."),
  },
  unpin: {
    many: (ids) => apply(ids, "unpin", "Star removed."),
  },
  read: {
    many: (ids, count) => markRead(ids, "read", count),
  },
  unread: {
    one: onRow((id) => unreadOne(id)),
    many: (ids, count) => markRead(ids, "unread", count),
  },
  snooze: {
    one: onRow((id, button) => openMenu("snz", [id], button || $("#b-snz"))),
    many: (ids, count, anchor) => openMenu("snz", ids, anchor),
  },
  label: {
    one: onRow((id, button) =>
      openLabelMenu([id], (button && button.closest("#reader,#rows") ? button : null) || $("#b-lbl")),
    ),
    many: (ids, count, anchor) => openLabelMenu(ids, anchor),
  },
  more: { one: onRow((id, button) => openMenu("more", [id], button)) },
  unlabel: { one: onRow((id, button) => unlabel(id, button.dataset.l, button.dataset.d)) },
  copythread: { one: onRow(() => copyThreadMarkdown()) },
  copymd: { one: onRow((id, button) => copyMarkdown(Number(button.dataset.i))) },
  imgs: { one: onRow(() => patchThread({ showImgs: true })) },
  imgsalways: { one: onRow((id, button) => imagesAlways(button)) },
  adapt: {
    one: onRow(() => {
      patchThread({ adapt: !adaptOn() }, true);
      applyPaper();
    }),
  },
  reply: { one: onRow((id) => replyTo("reply", id)) },
  replyall: { one: onRow((id) => replyTo("replyall", id)) },
  fwd: { one: onRow((id) => replyTo("fwd", id)) },
  resumedraft: { one: onRow((id, button) => resumeDraft(Number(button.dataset.d))) },
  dropdraft: { one: onRow((id, button) => dropDraft(button)) },
  // Buttons that need no row.
  back: { one: () => leaveReading() },
  quoted: {
    one: (id, button) => {
      const block = button && button.nextElementSibling;
      if (block) block.hidden = !block.hidden;
    },
  },
  unsend: { one: (id, button) => unsend(button) },
  sendnow: { one: (id, button) => sendNow(button) },
};

// A key on the open row, or on the ticked rows with `bulk`.
export function keyAction(name, { id, bulk }) {
  if (bulk) {
    if (["done", "snooze", "pin", "label", "spam", "trash", "restore", "purge"].includes(name)) {
      const anchor = name === "snooze" || name === "label" ? $("#chips [data-bulk='" + name + "']") : null;
      const ids = [...S.sel];
      CONVERSATION_COMMANDS[name].many(ids, plural(ids.length), anchor);
    }
    return;
  }
  if (!id || isLocal(id)) return;
  const command = CONVERSATION_COMMANDS[name];
  if (command && command.one) return command.one(id, name === "snooze" ? $("#b-snz") : null);
}

export { isGmailAcc };
