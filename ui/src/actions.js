// The conversation actions behind the list's and the keys' buttons: row and bulk actions,
// marking a day group done, the snooze and label menus and the context menu. The actions'
// own work (act, undo, the menus' contents and toasts) fills these in; until then they do
// nothing, so a button drawn by the list or a key press changes nothing stored. Reply, Reply
// all and Forward by key open the composer.
import { S } from "./state.js";
import { resumeDraft, startCompose } from "./composer.js";

// `name` is the button's data-act: done, snooze, pin, trash, restore.
export function rowAction(name, id, button) {}

// `name` is the header's data-bulk: done, snooze, pin, label, spam, trash, restore, purge.
export function bulkAction(name, button) {}

export function groupDone(ids, toastText) {}

export function contextMenu(id, x, y) {}

// A key of the keyboard handler on the open row or the ticked rows: done, restore, snooze,
// pin, trash, purge, unread, reply, replyall, label, fwd, spam; `bulk` when rows are ticked.
export function keyAction(name, { id, bulk }) {
  if (!bulk && (name === "reply" || name === "replyall" || name === "fwd")) answer(name, id);
}

// Reply, Reply all and Forward: a conversation with a saved draft continues that draft.
function answer(mode, id) {
  if (S.thread && S.thread.id === id && Array.isArray(S.thread.draft) && S.thread.draft[0]) {
    return resumeDraft(Number(S.thread.draft[0]));
  }
  return startCompose(mode, id);
}
