// The thread store: the open conversation (ThreadView) or outbox entry, and which of its
// messages and folded runs are open. Announces "thread", or "tools" when only the toolbar's
// state may have changed.
import { announce } from "./hub.js";

export const thread = {
  thread: null,
  outboxView: null,
  openMsgs: new Set(),
  foldOpen: new Set(),
};

// `topic` "tools": the messages are the ones drawn, only the toolbar is drawn again; null: the
// pane keeps its drawing until its next change. `fresh`: a conversation just opened, with its
// last message open and every fold closed.
export function setThread(t, topic = "thread", fresh = false) {
  thread.thread = t || null;
  if (fresh) openLast();
  if (topic) announce(topic);
}

export function setOutbox(v, quiet = false) {
  thread.outboxView = v || null;
  if (!quiet) announce("thread");
}

// Nothing open; `quiet`: the pane keeps its drawing until its next change.
export function clearThread(quiet = false) {
  thread.thread = null;
  thread.outboxView = null;
  if (!quiet) announce("thread");
}

// A fresh opening: the last message open, every fold closed.
export function openLast() {
  if (!thread.thread) return;
  thread.openMsgs = new Set([thread.thread.messages.length - 1]);
  thread.foldOpen = new Set();
}

export function toggleMessage(i) {
  if (thread.openMsgs.has(i)) thread.openMsgs.delete(i);
  else thread.openMsgs.add(i);
  announce("thread");
}

export function openFold(from, to) {
  for (let k = from; k < to; k++) thread.foldOpen.add(k);
  announce("thread");
}

// Fields of the open conversation changed by the page (images shown, the draft note gone, the
// dark adaptation chosen); `quiet` leaves the drawing to the caller's own repaint.
export function patchThread(fields, quiet = false) {
  if (!thread.thread) return;
  Object.assign(thread.thread, fields);
  if (!quiet) announce("thread");
}

// Messages stored in part that are complete now.
export function markComplete(ids) {
  if (!thread.thread) return;
  for (const m of thread.thread.messages) if (ids.includes(m.id)) m.partial = false;
  announce("thread");
}

// The page's own copy of a cancelled message leaves the open conversation.
export function dropOutboxMessages() {
  if (!thread.thread) return;
  thread.thread.messages = thread.thread.messages.filter((m) => !m.outbox);
}
