// The composer: new messages, replies, replies to all and forwards, drawn into the place the
// reader leaves for it in the reading pane (filling it, or under the conversation it answers).
// Writes the composer store; owns the send-in-flight flag, the save queue and the address
// suggestion box. Drawn with the reader on "thread", "composer" and "settings"; runs
// closeSettings and templateMenu.
// Commands: save_draft, get_draft, delete_draft, send_message, cancel_send, pick_files,
// suggest_contacts, forward_attachments, file_info. Events: the window's file drags (app/main.js
// hands them to fileDrag).
import { invoke } from "../base/bridge.js";
import { $, cleaned, errText, esc, fmtSize, html, setHtml } from "../base/dom.js";
import { ic } from "../base/icons.js";
import { debounce } from "../base/clock.js";
import { isDraft, localNumber } from "../base/ids.js";
import { isNarrow } from "../base/layout.js";
import { fullDate } from "../base/dates.js";
import { sigBlock } from "../base/signature.js";
import {
  freshHits,
  fwdSubject,
  joinAddresses,
  lastToken,
  pickAccount,
  pickInto,
  replySubject,
  titleOf,
  isReplyLine,
  templateAdded,
  tplSubject,
} from "../base/compose_rules.js";
import { run } from "../base/commands.js";
import { drawn, flushRenders } from "../model/hub.js";
import { S, acc, conv } from "../model/state.js";
import { addAttachments, removeAttachment as dropAttachment, setComp, updateComp } from "../model/composer.js";
import { setOpen } from "../model/selection.js";
import { dropOutboxMessages, patchThread, setThread } from "../model/thread.js";
import { refreshAll } from "../data/loads.js";
import { ask, closeAll, toast } from "../parts/overlays.js";
import { cleanHtml, tplClean } from "../parts/body.js";
import { adaptOn } from "../parts/paper.js";
import {
  fmtBar,
  hideImgBar,
  inBody,
  imgBar,
  linkUI,
  setChangeHandler,
  wireFormatState,
  wireFormatting,
} from "../parts/format.js";

let sending = false; // a send_message call is on its way
let saveQueue = Promise.resolve(); // saves run one after the other, so a new draft gets one id
let sugg = { hits: [], at: 0 }; // the suggestion box's entries and highlighted one

const narrow = () => isNarrow();

function makeComp(fields) {
  return {
    id: 0,
    mode: "new",
    acc: 0,
    conv: "",
    to: "",
    cc: "",
    bcc: "",
    subject: "",
    bodyHtml: null,
    sendHtml: null,
    bodyText: "",
    attachments: [],
    quote: "",
    ...fields,
    // The problem report adds its log file once the back end has written it.
    addAttachment(file) {
      addAttachments(this, [file]);
      if (S.comp === this) {
        attChips();
        autosave();
      }
    },
  };
}

// A draft's HTML as the store brings it (also from the server's drafts folder) is outside
// text: it passes the cleaner, pictures kept. The composer's own block classes travel across
// the cleaner on a data attribute, since the cleaner drops every class.
const KEEP_CLASSES = ["sig", "hq"];
function draftBodyHtml(text) {
  if (!text) return null;
  const doc = new DOMParser().parseFromString(String(text), "text/html");
  for (const el of doc.body.querySelectorAll(KEEP_CLASSES.map((c) => "." + c).join(","))) {
    el.setAttribute("data-keep", KEEP_CLASSES.filter((c) => el.classList.contains(c)).join(" "));
  }
  const out = new DOMParser().parseFromString(cleanHtml(doc.body.innerHTML, true, false), "text/html");
  for (const el of out.body.querySelectorAll("[data-keep]")) {
    for (const c of el.getAttribute("data-keep").split(" ")) if (KEEP_CLASSES.includes(c)) el.classList.add(c);
    el.removeAttribute("data-keep");
  }
  return out.body.innerHTML;
}

const fromDraft = (d, bodyHtml) =>
  makeComp({
    id: Number(d.id) || 0,
    mode: d.mode || "new",
    acc: Number(d.acc) || 0,
    conv: d.conv || "",
    to: d.to || "",
    cc: d.cc || "",
    bcc: d.bcc || "",
    subject: d.subject || "",
    bodyHtml: bodyHtml !== undefined ? bodyHtml : draftBodyHtml(d.bodyHtml),
    bodyText: d.bodyText || "",
    attachments: Array.isArray(d.attachments) ? d.attachments : [],
    updated: d.updated || 0,
  });

// ---- placement and markup ----

export function compHtml(full) {
  const c = S.comp;
  const a = acc(c.acc);
  const showCc = c.mode === "replyall" || !!c.cc || !!c.bcc;
  const row = (label, id, value, extra) =>
    html`<div class="crow"><label for="${id}">${label}</label><input id="${id}" value="${value}" autocomplete="off"${extra || html``}></div>`;
  const noSpell = html` spellcheck="false"`;
  return html`<div class="comp${full ? " full" : ""}${adaptOn() ? " adapt" : ""}">
  <div class="chead"><span class="ctitle">${titleOf(c.mode)}</span><span class="csave" id="cSave">${c.id ? "Draft saved" : ""}</span><span class="sp"></span><button type="button" class="ibtn" data-act="discard" title="Discard" aria-label="Discard">${ic("x", 18)}</button></div>
  <div class="crow"><label for="cFrom">From</label><select id="cFrom">${S.accounts.map((x) => html`<option value="${x.id}"${x.id === a.id ? html` selected` : html``}>${x.name + " · " + x.email}</option>`)}</select></div>
  <div class="crow cto"><label for="cTo">To</label><input id="cTo" value="${c.to}" placeholder="Name or email address" autocomplete="off" spellcheck="false"><button type="button" class="lnk" data-act="ccbcc"${showCc ? html` hidden` : html``}>Cc Bcc</button><div id="sugg" class="sugg" role="listbox" hidden></div></div>
  <div class="ccrows"${showCc ? html`` : html` hidden`}>${row("Cc", "cCc", c.cc, noSpell)}${row("Bcc", "cBcc", c.bcc, noSpell)}</div>
  ${row("Subject", "cSubj", c.subject)}
  ${fmtBar("c")}
  <div id="cBody" class="cbody" contenteditable="true" role="textbox" aria-multiline="true" aria-label="Message"></div>
  <div class="cdock"><div id="cAtt" class="catt" aria-label="Attachments" hidden></div>
  <div class="cfoot"><button type="button" class="btn primary" data-act="send">${ic("send", 16)}<span>Send</span><span class="khint">Ctrl ↵</span></button><button type="button" class="btn" data-act="attach" title="Attach a file, or drop files on the message">${ic("clip", 16)}<span class="bword">Attach</span></button><button type="button" class="btn" data-act="tpl" data-tpl title="Insert a template, or save this message as one">${ic("tpl", 16)}<span class="bword">Templates</span></button><span class="sp"></span><span class="csig">${"Signature: " + a.name}</span><button type="button" class="btn" data-act="discard">Discard</button></div></div>
</div>`;
}

// The quoted message of a fresh reply or forward, from the loaded thread.
function quoteFor(mode) {
  const msgs = S.thread ? S.thread.messages.filter((m) => !m.outbox) : [];
  if (!msgs.length) return "";
  const m = msgs[msgs.length - 1];
  const images = !!(S.thread.imagesAllowed || S.thread.showImgs);
  const body = m.html ? cleanHtml(m.html, images, !m.rich) : esc(String(m.text || "").trim()).replace(/\n/g, "<br>");
  const date = fullDate(m.date);
  if (mode === "fwd") {
    const from = (m.fromName || m.fromEmail) + " <" + m.fromEmail + ">";
    return html`<div><br></div><div>---------- Forwarded message ----------<br>${"From: " + from}<br>${"Date: " + date}<br>${"Subject: " + S.thread.subject}<br>${"To: " + joinAddresses(m.to)}</div><div><br></div><div>${cleaned(body)}</div>`
      .text;
  }
  const who = m.isSelf ? "You" : m.fromName || m.fromEmail;
  const cls = m.html && m.rich ? html` class="hq"` : html``;
  return html`<div><br></div><div>${"On " + date + ", " + who + " wrote:"}</div><blockquote${cls}>${cleaned(body)}</blockquote>`
    .text;
}

// Draws the composer into the place the reader left for it.
export function drawComposer() {
  const slot = $("#reader .compslot");
  if (!slot || !S.comp) return;
  const box = document.createElement("div");
  setHtml(box, compHtml(slot.hasAttribute("data-full")));
  slot.replaceWith(...box.childNodes);
  drawnFor = S.comp;
  initComp();
}

// Fills the drawn composer's body and chips.
function initComp() {
  const c = S.comp;
  const body = $("#cBody");
  if (!c || !body) return;
  invoke("suggest_contacts", { q: "" }).catch(() => {});
  const text =
    c.bodyHtml !== null && c.bodyHtml !== undefined
      ? c.bodyHtml
      : "<div><br></div><div><br></div>" + sigBlock(acc(c.acc)) + c.quote;
  // Every source of this text is the page's own markup, escaped text or cleaner output.
  setHtml(body, cleaned(text));
  attChips();
}

export function attChips() {
  const box = $("#cAtt");
  if (!box || !S.comp) return;
  const list = S.comp.attachments;
  box.hidden = list.length === 0;
  setHtml(
    box,
    html`${list.map((f, i) => html`<span class="achip">${ic("clip", 14)}<span class="cname">${f.name}</span><span class="csize">${fmtSize(f.size)}</span><button type="button" class="ibtn" data-act="rmatt" data-i="${i}" aria-label="Remove attachment">${ic("x", 14)}</button></span>`)}`,
  );
}

// ---- collecting and saving ----

const draftOf = (c, bodyHtml) => ({
  id: c.id || 0,
  acc: c.acc,
  mode: c.mode,
  conv: c.conv || "",
  to: c.to,
  cc: c.cc,
  bcc: c.bcc,
  subject: c.subject,
  bodyHtml,
  bodyText: c.bodyText || "",
  attachments: c.attachments,
  updated: 0,
});

function withoutMarkers(body) {
  const copy = body.cloneNode(true);
  for (const el of copy.querySelectorAll("[data-dk],[data-lt]")) {
    el.removeAttribute("data-dk");
    el.removeAttribute("data-lt");
  }
  return copy;
}

let drawnFor = null; // the composer record the drawn form belongs to

// Reads the drawn form into the composer and answers the draft as it is sent (marker-free).
export function collectComp() {
  const c = S.comp;
  if (!c) return null;
  const body = $("#cBody");
  if (body && drawnFor === c) {
    for (const img of body.querySelectorAll("img.imgsel")) img.classList.remove("imgsel");
    updateComp(c, {
      bodyHtml: body.innerHTML,
      sendHtml: withoutMarkers(body).innerHTML,
      bodyText: body.innerText,
      to: $("#cTo").value,
      cc: $("#cCc").value,
      bcc: $("#cBcc").value,
      subject: $("#cSubj").value,
    });
  }
  return draftOf(c, c.sendHtml ?? c.bodyHtml ?? "");
}

function saveLabel(c, text) {
  const el = $("#cSave");
  if (el && S.comp === c) el.textContent = text;
}

// Answers null when the draft is stored, else the store's error text.
async function saveOne(c) {
  saveLabel(c, "Saving…");
  try {
    const id = Number(await invoke("save_draft", { draft: draftOf(c, c.bodyHtml ?? "") })) || c.id;
    updateComp(c, { id });
    saveLabel(c, "Draft saved");
    return null;
  } catch (e) {
    saveLabel(c, "Not saved");
    return errText(e);
  }
}

// Saves the open composer now; the promise ends when this save has answered, with null when
// it was stored and the error text when not.
export function saveDraft() {
  const c = S.comp;
  if (!c) return Promise.resolve(null);
  collectComp();
  const run = saveQueue.then(() => saveOne(c));
  saveQueue = run;
  return run;
}

const autosaveSoon = debounce(() => saveDraft(), 900);
export const autosave = () => autosaveSoon();

// ---- opening ----

function focusComposer() {
  const c = S.comp;
  const to = $("#cTo");
  const body = $("#cBody");
  if (!c || !to || !body) return;
  if (c.to.trim()) {
    const r = document.createRange();
    r.setStart(body, 0);
    r.collapse(true);
    const sel = document.getSelection();
    sel.removeAllRanges();
    sel.addRange(r);
  }
  if (narrow()) return;
  (c.to.trim() ? body : to).focus({ preventScroll: true });
  $(".comp").scrollIntoView({ block: "nearest" });
}

export async function startCompose(mode, convId, prefill) {
  closeAll();
  if (S.insettings) run("closeSettings");
  if (S.comp && S.comp.mode === "new" && mode === "new") {
    const to = $("#cTo");
    if (to) to.focus();
    return;
  }
  if (S.comp) await saveDraft();
  const row = convId ? conv(convId) : null;
  const ids = S.accounts.map((a) => a.id);
  const p = prefill || {};
  const c = makeComp({
    mode,
    acc: pickAccount(ids, row ? row.acc : null, S.accFilter, S.prefs.defacc),
    conv: convId || "",
    to: p.to || "",
    subject: p.subject || "",
    bodyHtml: p.bodyHtml ?? null,
  });
  if (convId && S.thread && S.thread.id === convId) {
    if (mode === "fwd") {
      c.subject = fwdSubject(S.thread.subject);
      c.quote = quoteFor("fwd");
    } else if (mode === "reply" || mode === "replyall") {
      c.to = row ? row.email || "" : "";
      c.subject = replySubject(S.thread.subject);
      if (mode === "replyall") c.cc = row ? row.cc || "" : "";
      c.quote = quoteFor("reply");
    }
  }
  setComp(c);
  if (narrow()) $("#app").classList.add("reading");
  flushRenders();
  if (mode === "fwd" && row && row.attach) {
    invoke("forward_attachments", { conv: convId }).then(
      (list) => {
        if (S.comp && S.comp.mode === "fwd" && Array.isArray(list)) {
          addAttachments(S.comp, list);
          attChips();
        }
      },
      (e) => toast(errText(e)),
    );
  }
  focusComposer();
}

// The shell's and the keys' Compose; the problem report passes { to, subject, body }.
export function compose(prefill) {
  const p = prefill && typeof prefill === "object" && !(prefill instanceof Event) ? prefill : null;
  return startCompose("new", null, p ? { to: p.to, subject: p.subject, bodyHtml: p.body ?? p.bodyHtml } : null);
}

const gone = () => toast("This draft no longer exists.");

async function getDraft(id) {
  try {
    return await invoke("get_draft", { id });
  } catch {
    return null;
  }
}

export async function resumeDraft(id) {
  const d = await getDraft(id);
  if (!d) {
    patchThread({ draft: null });
    gone();
    return;
  }
  patchThread({ draft: null }, true);
  setComp(fromDraft(d));
  flushRenders();
  const body = $("#cBody");
  if (body) body.focus();
}

// Continues the draft of a "d:" row, filling the pane.
export async function openDraft(rowId) {
  let d;
  try {
    d = await invoke("get_draft", { id: localNumber(rowId) });
  } catch {
    return;
  }
  if (!d) {
    gone();
    refreshAll(false);
    return;
  }
  setThread(null, null);
  setComp(fromDraft(d));
  if (narrow()) $("#app").classList.add("reading");
}

// Brings a cancelled message back as a draft; `bodyHtml` is the page's own copy of its body.
export function reopenDraft(d, bodyHtml) {
  const c = fromDraft(d, bodyHtml);
  dropOutboxMessages();
  if (!(S.thread && S.thread.id === d.conv && d.mode !== "new")) {
    setThread(null, null);
    setOpen("d:" + c.id);
  }
  setComp(c);
  if (narrow()) $("#app").classList.add("reading");
  toast("Sending cancelled. Your draft is back.");
}

// ---- closing, sending, discarding ----

export function closeCompose() {
  const c = S.comp;
  if (!c) return;
  hideSuggestions();
  hideImgBar();
  if (narrow() && (c.mode === "new" || !S.thread)) $("#app").classList.remove("reading");
  if (isDraft(S.selId)) setOpen(null);
  setComp(null);
}

function sendButtons(disabled) {
  for (const b of document.querySelectorAll('.comp [data-act="send"]')) b.disabled = disabled;
}

async function send() {
  if (!S.comp || sending) return;
  const c = S.comp;
  const draft = collectComp();
  if (![draft.to, draft.cc, draft.bcc].some((s) => String(s).trim())) {
    toast("Add at least one recipient.");
    $("#cTo")?.focus();
    return;
  }
  if (!draft.subject.trim() && !(await ask("Send without a subject?", html`This message has no subject.`, "Send")))
    return;
  if (S.comp !== c || sending) return;
  const kept = { bodyHtml: c.bodyHtml };
  sending = true;
  sendButtons(true);
  const undo = Number(S.prefs.undo);
  const delay = Number.isFinite(undo) && undo > 0 ? undo : 0;
  try {
    await saveQueue;
    const outId = await invoke("send_message", { draft: { ...draft, id: c.id || 0 }, delay });
    closeCompose();
    refreshAll(false);
    if (delay > 0) toast("On its way…", () => undoSend(outId, kept.bodyHtml), delay * 1000, true);
    else toast("On its way…");
  } catch (e) {
    toast(errText(e));
  } finally {
    sending = false;
    sendButtons(false);
  }
}

async function undoSend(outId, bodyHtml) {
  let d = null;
  try {
    d = await invoke("cancel_send", { id: outId });
  } catch (e) {
    // Not "too late": the message may still wait in the outbox, so the user sees why.
    toast(errText(e));
    return;
  }
  if (!d) {
    toast("Too late, the message was already sent.");
    return;
  }
  reopenDraft(d, bodyHtml);
  refreshAll(true);
}

async function discard() {
  if (sending || !S.comp) return;
  const c = S.comp;
  closeCompose();
  // A save on its way gives the draft its id; the discard must delete that draft too.
  await saveQueue;
  if (c.id) {
    try {
      await invoke("delete_draft", { id: c.id });
    } catch (e) {
      // The draft stays in Drafts, and the user sees why.
      toast(errText(e));
      refreshAll(true);
      return;
    }
  }
  toast("Draft discarded.");
  refreshAll(true);
}

export function endCompose(doSend) {
  return doSend ? send() : discard();
}

// Opening another row: the draft is saved (awaited) and the composer closes. When the save
// fails the composer stays open with what was written, and the answer is false (the row is
// not opened).
export async function leaveForRow() {
  const c = S.comp;
  if (!c) return true;
  const failed = await saveDraft();
  if (S.comp !== c) return true;
  if (failed) {
    toast("The draft could not be saved: " + failed);
    return false;
  }
  setComp(null, true);
  hideSuggestions();
  if (c.mode === "new") {
    toast("Draft saved.");
    refreshAll(true);
  }
  return true;
}

// A view change saves (without waiting) and closes a reply or forward; a new message stays.
export function closeComposerForViewChange() {
  if (!S.comp) return;
  saveDraft();
  if (S.comp.mode !== "new") setComp(null, true);
}

// Opening the settings saves (without waiting) and closes any composer.
export function leaveForSettings() {
  if (!S.comp) return;
  saveDraft();
  setComp(null, true);
  hideSuggestions();
}

// ---- the sending account ----

function changeAccount(id) {
  const c = S.comp;
  const body = $("#cBody");
  if (!c || !body) return;
  updateComp(c, { acc: id });
  const a = acc(id);
  const block = sigBlock(a);
  const old = body.querySelector(".sig");
  const fresh = block ? new DOMParser().parseFromString(block, "text/html").body.firstChild : null;
  if (old && fresh) old.replaceWith(document.adoptNode(fresh));
  else if (old) old.remove();
  else if (fresh) {
    const q = body.querySelector("blockquote");
    body.insertBefore(document.adoptNode(fresh), q || null);
  }
  const label = $(".comp .csig");
  if (label) label.textContent = "Signature: " + a.name;
  autosave();
}

// ---- address suggestions ----

export const suggestionsOpen = () => {
  const box = $("#sugg");
  return !!box && !box.hidden;
};

export function hideSuggestions() {
  const box = $("#sugg");
  if (box) box.hidden = true;
  sugg = { hits: [], at: 0 };
}

function drawSuggestions() {
  const box = $("#sugg");
  if (!box) return;
  setHtml(
    box,
    html`${sugg.hits.map((h, i) => html`<button type="button" role="option" data-sugg="${i}" class="${i === sugg.at ? "on" : ""}"><b>${h.name || h.email}</b>${h.name ? html`<span class="muted">${h.email}</span>` : html``}</button>`)}`,
  );
  box.hidden = false;
}

const suggest = debounce(async () => {
  const field = $("#cTo");
  if (!field) return;
  const token = lastToken(field.value);
  let hits = [];
  if (token) {
    try {
      hits = freshHits(await invoke("suggest_contacts", { q: token }), field.value);
    } catch {
      hits = [];
    }
  }
  if (!hits.length || document.activeElement !== field) return hideSuggestions();
  sugg = { hits, at: 0 };
  drawSuggestions();
}, 120);

function pickContact(i) {
  const field = $("#cTo");
  const hit = sugg.hits[i];
  if (!field || !hit) return;
  field.value = pickInto(field.value, hit.email);
  if (S.comp) updateComp(S.comp, { to: field.value });
  hideSuggestions();
  field.focus();
  autosave();
}

function onToKey(e) {
  if (!suggestionsOpen()) return;
  if (e.key === "ArrowDown" || e.key === "ArrowUp") {
    e.preventDefault();
    sugg.at = Math.max(0, Math.min(sugg.hits.length - 1, sugg.at + (e.key === "ArrowDown" ? 1 : -1)));
    drawSuggestions();
  } else if (e.key === "Enter" || e.key === "Tab") {
    e.preventDefault();
    e.stopPropagation();
    pickContact(sugg.at);
  }
}

// ---- attachments ----

async function attach() {
  try {
    const files = await invoke("pick_files");
    if (Array.isArray(files) && files.length && S.comp) {
      addAttachments(S.comp, files);
      attChips();
      autosave();
    }
  } catch (e) {
    toast(errText(e));
  }
}

function removeAttachment(i) {
  if (!S.comp || !(i >= 0 && i < S.comp.attachments.length)) return;
  dropAttachment(S.comp, i);
  attChips();
  autosave();
}

// The window's file drags (drag-enter, drag-leave, drag-drop with { paths }).
export const fileDrag = {
  enter() {
    const el = $(".comp");
    if (el) el.classList.add("drop");
  },
  leave() {
    const el = $(".comp");
    if (el) el.classList.remove("drop");
  },
  async drop(paths) {
    fileDrag.leave();
    if (!S.comp || !$("#cBody")) {
      toast("Open a message to attach files.");
      return;
    }
    const c = S.comp;
    try {
      const files = await invoke("file_info", { paths: Array.isArray(paths) ? paths : [] });
      if (S.comp === c && Array.isArray(files)) addAttachments(c, files);
    } catch (e) {
      toast(errText(e));
    }
    attChips();
    autosave();
  },
};

const composerBody = () => (S.comp ? $("#cBody") : null);

// ---- templates in the open message ----

function isEmptyNode(n) {
  if (n.nodeType === 3) return !n.textContent.trim();
  if (n.nodeType !== 1) return true;
  return !n.textContent.trim() && n.tagName !== "IMG" && !n.querySelector("img");
}

// The HTML of the part of a message body the user wrote: signatures, the quote and what follows
// it, and empty nodes at both ends cut.
export function ownPart(body) {
  const copy = body.cloneNode(true);
  for (const el of copy.querySelectorAll(".sig")) el.remove();
  const nodes = Array.from(copy.childNodes);
  const at = nodes.findIndex(
    (n) =>
      n.nodeType === 1 &&
      (n.tagName === "BLOCKQUOTE" ||
        isReplyLine(n.textContent.trim()) ||
        n.textContent.trim().startsWith("---------- Forwarded message")),
  );
  if (at >= 0) for (const n of nodes.slice(at)) n.remove();
  while (copy.firstChild && isEmptyNode(copy.firstChild)) copy.firstChild.remove();
  while (copy.lastChild && isEmptyNode(copy.lastChild)) copy.lastChild.remove();
  return copy.innerHTML;
}

// ---- using a template ----

const fromHtml = (text) => {
  const box = document.createElement("div");
  setHtml(box, cleaned(text));
  return box;
};

export function useTemplate(t) {
  const body = composerBody();
  if (!body) return;
  const tplHtml = tplClean(t.bodyHtml);
  if (tplHtml) {
    const typed = fromHtml(ownPart(body)).textContent.trim();
    if (typed && inBody()) {
      body.focus();
      document.execCommand("insertHTML", false, tplHtml);
    } else {
      const block = fromHtml(tplHtml);
      body.insertBefore(block, body.firstChild);
      const a = block.nextSibling;
      const b = a && a.nextSibling;
      if (!typed && a && b && isEmptyNode(a) && isEmptyNode(b)) a.remove();
      const r = document.createRange();
      r.setStartAfter(block);
      r.collapse(true);
      const sel = document.getSelection();
      sel.removeAllRanges();
      sel.addRange(r);
    }
  }
  const subj = $("#cSubj");
  if (t.subject && subj && !subj.value.trim()) {
    subj.value = t.subject;
    updateComp(S.comp, { subject: t.subject });
  }
  const atts = Array.isArray(t.attachments) ? t.attachments : [];
  for (const f of atts) {
    if (!S.comp.attachments.some((x) => x.path === f.path)) addAttachments(S.comp, [{ ...f }]);
  }
  attChips();
  updateComp(S.comp, { bodyHtml: body.innerHTML });
  autosave();
  toast(templateAdded(t.name, atts.length));
}

export function tplFromCompose() {
  const body = composerBody();
  if (!body) return;
  run("templateEditor", {
    id: 0,
    name: "",
    subject: tplSubject($("#cSubj").value),
    bodyHtml: ownPart(body),
    attachments: S.comp.attachments,
  });
}

// ---- the keys and clicks of the reading pane ----

// Whether the keyboard focus is in the composer's message body, where Ctrl+K opens the
// link field instead of the search.
export const inComposerBody = (t) => !!t && !!t.closest && !!t.closest("#cBody");
export const openLinkField = () => linkUI();

function onClick(e) {
  const t = e.target;
  const inComp = t.closest(".comp");
  if (!t.closest(".imgsz,.imgh")) {
    const img = t.closest("#cBody img");
    if (img) imgBar(img);
    else hideImgBar();
  }
  if (!inComp || !S.comp) return;
  if (t.closest("#cBody a")) e.preventDefault();
  const b = t.closest("[data-act]");
  if (!b || !inComp.contains(b)) return;
  switch (b.dataset.act) {
    case "send":
      return endCompose(true);
    case "discard":
      return endCompose(false);
    case "ccbcc":
      $(".comp .ccrows").hidden = false;
      b.hidden = true;
      return $("#cCc").focus();
    case "tpl":
      return run("templateMenu", b);
    case "attach":
      return attach();
    case "rmatt":
      return removeAttachment(Number(b.dataset.i));
  }
}

export function wireComposer() {
  const pane = $("#reader");
  setChangeHandler(autosave);
  wireFormatting(pane);
  wireFormatState(() => !!S.comp || !$("#m-tpl").hidden);
  pane.addEventListener("click", drawn(onClick));
  pane.addEventListener(
    "input",
    drawn((e) => {
      if (!S.comp || !e.target.closest(".comp")) return;
      saveLabel(S.comp, "Saving…");
      autosave();
      if (e.target.id === "cTo") suggest();
    }),
  );
  pane.addEventListener(
    "change",
    drawn((e) => {
      if (S.comp && e.target.id === "cFrom") changeAccount(Number(e.target.value));
    }),
  );
  pane.addEventListener(
    "keydown",
    drawn((e) => {
      if (!S.comp) return;
      if ((e.ctrlKey || e.metaKey) && e.key === "Enter") {
        e.preventDefault();
        endCompose(true);
        return;
      }
      if (e.target.id === "cTo") onToKey(e);
      if (e.target.closest("#cBody")) hideImgBar();
    }),
  );
  pane.addEventListener(
    "mousedown",
    drawn((e) => {
      const hit = e.target.closest("[data-sugg]");
      if (!hit) return;
      e.preventDefault();
      pickContact(Number(hit.dataset.sugg));
    }),
  );
  pane.addEventListener(
    "focusout",
    drawn((e) => {
      if (e.target.id === "cTo") hideSuggestions();
    }),
  );
}
