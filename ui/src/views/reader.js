// The reading pane: drawing the conversation (title, meta line, state note, toolbar, message
// cards, fold lines, the draft note or the reply bar, and the place of the composer), the
// outbox view, attachments and the reader's clicks. Renders on "thread", "composer" and
// "settings" (the toolbar alone on "tools"); writes the thread store's open messages and
// folds. Bodies are parts/body.js's; the toolbar's buttons run the conversation commands.
// Commands: open_attachment.
import { invoke } from "../base/bridge.js";
import { $, errText, fmtSize, html, raw, setHtml } from "../base/dom.js";
import { ic, markPlain } from "../base/icons.js";
import { isOutbox } from "../base/ids.js";
import { now } from "../base/clock.js";
import { isNarrow } from "../base/layout.js";
import { viewTitle } from "../base/view_defs.js";
import { cssColor, empty } from "../base/blocks.js";
import { fullDate, hm, snoozeText, timeLabel } from "../base/dates.js";
import { initials, messageCopy, shownIndexes, threadCopy } from "../base/reading.js";
import { isGmailAcc } from "../base/account_rules.js";
import { runOn } from "../base/commands.js";
import { announce, drawn } from "../model/hub.js";
import { S, acc, conv } from "../model/state.js";
import { composerFills } from "../model/composer.js";
import { openFold, toggleMessage } from "../model/thread.js";
import { toast } from "../parts/overlays.js";
import { adaptBtn } from "../parts/paper.js";
import {
  cleanHtml,
  fetchInlinePictures,
  mountFrames,
  openLink,
  paperHtml,
  simpleHtml,
  textBody,
  useInlineHtml,
} from "../parts/body.js";

// Where the composer view draws the composer: filling the pane, or under the conversation.
const compSlot = (full) => (full ? html`<div class="compslot" data-full></div>` : html`<div class="compslot"></div>`);

// ---- the toolbar ----

// `data-tt` is the title the button takes when its label gives way to its icon (fitTools).
const tbtn = (act, icon, label, { key, primary, id, cls, title } = {}) =>
  html`<button class="btn${primary ? " primary" : ""}${cls ? " " + cls : ""}" data-act="${act}" data-tt="${key ? label + " (" + key + ")" : label}"${id ? raw(` id="${id}"`) : ""}${
    title ? html` title="${title}"` : ""
  }>${ic(icon, 15)}<span class="lbl">${label}</span>${key ? html`<kbd>${key}</kbd>` : ""}</button>`;
const replyGroup = (all) =>
  html`<span class="grp2">${tbtn("reply", "reply", "Reply", { key: "R", cls: "sec" })}${
    all ? tbtn("replyall", "replyall", "Reply all", { key: "A", cls: "sec only-d" }) : ""
  }${tbtn("fwd", "forward", "Forward", { key: "F", cls: "sec only-d" })}</span>`;
const iconBtn = (act, icon, label, key) =>
  html`<button class="ibtn only-d" data-act="${act}" title="${label} (${key})" aria-label="${label}">${ic(icon, 17)}</button>`;

// The toolbar's buttons for the row merged with the loaded state and star.
export function toolsHtml(m) {
  const s = m.state;
  if (s === "trash")
    return html`${tbtn("restore", "inbox", "Restore", { key: "E", primary: true })}${tbtn("purge", "trash", "Delete forever")}<span class="sp"></span>${html`<span class="grp2">${tbtn("reply", "reply", "Reply", { key: "R", cls: "sec" })}${tbtn("fwd", "forward", "Forward", { key: "F", cls: "sec only-d" })}</span>`}`;
  let first;
  if (s === "inbox" || s === "snoozed")
    first = html`${tbtn("done", "check", "Done", { key: "E", primary: true })}${tbtn("snooze", "clock", "Snooze", { key: "H", id: "b-snz" })}`;
  else if (s === "folder")
    first = html`${tbtn("done", "check", "Done", { key: "E", primary: true })}${tbtn("restore", "inbox", "Move to inbox")}`;
  else if (s === "spam") first = tbtn("restore", "inbox", "Not spam", { primary: true });
  else first = tbtn("restore", "inbox", "Move to inbox", { primary: true });
  const star =
    s === "spam"
      ? ""
      : tbtn("pin", "star", m.pinned ? "Unstar" : "Star", { key: "S", cls: "starbtn" + (m.pinned ? " on" : "") });
  const gmail = isGmailAcc(acc(m.acc));
  const label = ["spam", "trash", "draft", "sending", "failed"].includes(s)
    ? ""
    : tbtn("label", gmail ? "tag" : "folder", gmail ? "Label" : "Move", {
        id: "b-lbl",
        cls: "only-d",
        title: (gmail ? "Label" : "Move to folder") + " (L)",
      });
  return html`${first}${star}${label}<span class="sp"></span>${replyGroup(true)}<span class="vr only-d"></span>${iconBtn(
    "unread",
    "mail",
    "Mark as unread",
    "U",
  )}${s === "spam" ? "" : iconBtn("spam", "spam", "Mark as spam", "!")}${iconBtn(
    "trash",
    "trash",
    "Delete",
    "#",
  )}<button class="ibtn only-m" data-act="more" data-tt="More" aria-label="More">${ic("more", 18)}<span class="lbl">More</span></button>`;
}

// ---- the conversation ----

const who = (a) => (a && (a.name || a.email)) || "";

function recipientsText(m) {
  const to = (m.to || []).map(who);
  const cc = (m.cc || []).map(who);
  return "to " + (to.length ? to.join(", ") : "(no recipient)") + (cc.length ? ", cc " + cc.join(", ") : "");
}

function underName(m, own) {
  const parts = [];
  if (!m.isSelf) parts.push(m.fromEmail);
  const others = [...(m.to || []), ...(m.cc || [])].some((a) => String(a.email || "").toLowerCase() !== own);
  if (m.isSelf || others) parts.push(recipientsText(m));
  return parts.filter(Boolean).join(" · ");
}

function bodyHtml(m, i) {
  const t = S.thread;
  if (m.html && m.rich) {
    useInlineHtml(m);
    const images = !!(t.imagesAllowed || t.showImgs);
    const bar = images
      ? ""
      : html`<div class="imgbar">${ic("alert", 14)}<span>Remote images are hidden to protect your privacy.</span><span class="sp"></span><button class="btn sm" data-act="imgs">Show images</button><button class="btn sm" data-act="imgsalways" data-email="${m.fromEmail}">Always from this sender</button></div>`;
    return html`${bar}${paperHtml(m, images)}`;
  }
  const fold = i > 0;
  if (m.html) {
    const simple = simpleHtml(m.html, fold);
    if (simple) return simple;
  }
  return textBody(m.text, fold);
}

function attachmentsHtml(m) {
  if (!m.attachments || !m.attachments.length) return "";
  return html`<div class="atts">${m.attachments.map((a) => {
    const ref = m.id + ":" + a.index;
    return html`<span class="att"><button class="attopen" data-att="${ref}" title="Open">${ic("clip", 14)}<span class="an">${a.name}</span><span class="as">${fmtSize(a.size)}</span></button><button class="attsave" data-attsave="${ref}" title="Save as…" aria-label="Save ${a.name}">${ic("download", 15)}</button></span>`;
  })}</div>`;
}

const skeleton = () =>
  html`<div class="skel" aria-label="Loading the rest of this message"><i></i><i></i><i></i><i></i></div>`;

function pendingCard(m) {
  const failed = String(m.pending).startsWith("failed:");
  const err = failed ? String(m.pending).slice(7) || "unknown error" : "";
  const note = failed
    ? html`<div class="note bad">${ic("alert", 15)}<span>Not sent yet: ${err}. Retrying automatically.</span><span class="sp"></span><button class="btn sm" data-act="unsend" data-ob="${m.outbox}">Edit</button><button class="btn sm" data-act="sendnow" data-ob="${m.outbox}">Retry now</button></div>`
    : html`<div class="note">${ic("send", 15)}<span>Sending…</span><span class="sp"></span><button class="btn sm" data-act="unsend" data-ob="${m.outbox}">Undo send</button><button class="btn sm" data-act="sendnow" data-ob="${m.outbox}">Send now</button></div>`;
  return html`<div class="msg pending open"><div class="mh"><span class="av">You</span><div class="mwho"><b>You</b><span class="mline">${recipientsText(m)}</span></div><span class="sp"></span><span class="mt">${failed ? "Not sent" : "Sending…"}</span></div>
    <div class="mb">${note}${textBody(m.text, false)}</div></div>`;
}

function cardHtml(m, i, own) {
  if (m.pending) return pendingCard(m);
  const open = S.openMsgs.has(i);
  const name = m.isSelf ? "You" : m.fromName || m.fromEmail;
  const line = open
    ? underName(m, own)
    : String(m.text || "")
        .replace(/\s+/g, " ")
        .trim()
        .slice(0, 160);
  const n = (m.attachments || []).length;
  return html`<div class="msg${open ? " open" : ""}" data-i="${i}"><div class="mh" data-mh="${i}">
      <span class="av">${m.isSelf ? "You" : initials(name)}</span>
      <div class="mwho"><b>${name}</b><span class="mline">${line}</span></div><span class="sp"></span>
      ${!open && n ? html`<span class="mclip" title="${n} ${n === 1 ? "attachment" : "attachments"}">${ic("clip", 14)}</span>` : ""}
      <span class="mt" title="${fullDate(m.date)}">${timeLabel(m.date, now())}</span>
      ${open && m.html && m.rich ? adaptBtn() : ""}
      ${open ? html`<button class="ibtn mcopy" data-act="copymd" data-i="${i}" title="Copy as Markdown" aria-label="Copy message as Markdown">${ic("copy", 16)}</button>` : ""}
    </div>${open ? html`<div class="mb">${bodyHtml(m, i)}${m.partial ? skeleton() : ""}${attachmentsHtml(m)}</div>` : ""}</div>`;
}

function messagesHtml(own) {
  const msgs = S.thread.messages;
  const shown = shownIndexes(
    msgs.map((m) => ({ pending: !!m.pending, attach: (m.attachments || []).length > 0 })),
    S.openMsgs,
    S.foldOpen,
  );
  const out = [];
  for (let i = 0; i < msgs.length;) {
    if (shown[i]) {
      out.push(cardHtml(msgs[i], i, own));
      i++;
      continue;
    }
    let j = i;
    while (j < msgs.length && !shown[j]) j++;
    const k = j - i;
    out.push(
      html`<button class="mfold" data-fold="${i}:${j}" title="Show ${k} more messages"><span class="fb">${k}</span><span>${k} more messages</span></button>`,
    );
    i = j;
  }
  return out;
}

function stateNote(m, a) {
  switch (m.state) {
    case "snoozed":
      return html`<div class="note">${ic("clock", 15)}<span>Snoozed until ${snoozeText(m.snooze, now())}</span><span class="sp"></span><button class="btn sm" data-act="restore">Unsnooze</button></div>`;
    case "done":
      return html`<div class="note">${ic("check", 15)}<span>Done. Archived in ${a.name}.</span></div>`;
    case "spam":
      return html`<div class="note">${ic("spam", 15)}<span>This conversation is in Spam.</span></div>`;
    case "trash":
      return html`<div class="note">${ic("trash", 15)}<span>This conversation is in Trash.</span></div>`;
    default:
      return "";
  }
}

function tailHtml() {
  const t = S.thread;
  if (t.draft) {
    const [id, snippet] = t.draft;
    return html`<div class="note draft">${ic("edit", 15)}<span><b>Draft</b> · ${snippet || "(empty)"}</span><span class="sp"></span><button class="btn sm primary" data-act="resumedraft" data-d="${id}">Continue</button><button class="btn sm" data-act="dropdraft" data-d="${id}">Discard</button></div>`;
  }
  return html`<div class="ract"><span class="grp2">${tbtn("reply", "reply", "Reply", { cls: "sec" })}${tbtn("replyall", "replyall", "Reply all", { cls: "sec" })}${tbtn("fwd", "forward", "Forward", { cls: "sec" })}</span></div>`;
}

const merged = (row) => ({
  ...row,
  state: S.thread.state,
  pinned: S.thread.pinned,
  snooze: S.thread.snooze,
  acc: S.thread.acc,
});

function backBar() {
  return html`<div class="rback"><button class="ibtn" data-act="back" aria-label="Back">${ic("back", 20)}</button><span>${viewTitle(S.view, S.isGlobal, S.folders)}</span></div>`;
}

// The empty pane last drawn: its markup and its element. A view change clears the reader,
// mostly one that shows the empty pane already; drawing it again would only repaint the pane.
let emptyPane = { text: "", el: null };

function drawEmpty(pane, markup) {
  const el = pane.firstElementChild;
  if (el && el === emptyPane.el && pane.childNodes.length === 1 && markup.text === emptyPane.text) return;
  setHtml(pane, markup);
  emptyPane = { text: markup.text, el: pane.firstElementChild };
}

export function renderReader() {
  const pane = $("#reader");
  if (S.insettings) return;
  if (composerFills(isNarrow, S.thread, S.selId)) {
    setHtml(pane, compSlot(true));
    return;
  }
  if (isOutbox(S.selId)) {
    setHtml(
      pane,
      S.outboxView
        ? html`${backBar()}${outboxHtml(S.outboxView)}`
        : empty("send", "Sent", "This message has been sent."),
    );
    fitTools();
    return;
  }
  const row = S.thread ? conv(S.thread.id) : null;
  if (!S.thread || !row) {
    if (S.comp) {
      setHtml(pane, compSlot(true));
      return;
    }
    drawEmpty(
      pane,
      S.accounts.length
        ? html`<div class="rempty">${markPlain(56)}<div class="etitle">No conversation selected</div><div class="etext">Select a conversation from the list to read it here.</div></div>`
        : html``,
    );
    return;
  }
  const t = S.thread;
  const a = acc(t.acc);
  const m = merged(row);
  const gmail = isGmailAcc(a);
  const n = t.messages.length;
  const chips = (row.labels || []).map(
    (l) =>
      html`<span class="tl">${l.display}${
        gmail
          ? html`<button class="tlx" data-act="unlabel" data-l="${l.name}" data-d="${l.display}" title="Remove label" aria-label="Remove label ${l.display}">${ic("x", 11)}</button>`
          : ""
      }</span>`,
  );
  setHtml(
    pane,
    html`${backBar()}<div class="rtool">${toolsHtml(m)}</div>
    <div class="rin" style="--ac:${cssColor(a.color)}"><h2 class="rsubj">${t.subject}</h2>
      <div class="rmeta"><span class="lbl">${a.name}</span>${chips}<span>${a.email}</span><span>·</span><span>${n} ${n === 1 ? "message" : "messages"}</span>${
        m.pinned ? html`<span>·</span><span>Starred</span>` : ""
      }<span class="sp"></span><button class="btn sm" data-act="copythread" title="Copy the whole conversation as Markdown">${ic("copy", 14)}<span>Copy conversation</span></button></div>
      ${stateNote(m, a)}
      <div class="msgs">${messagesHtml(String(a.email || "").toLowerCase())}</div>
      ${S.comp ? compSlot(false) : tailHtml()}
    </div>`,
  );
  fitTools();
  mountFrames();
  fetchInlinePictures(() => announce("thread"));
}

export function renderReaderTools() {
  const bar = $("#reader .rtool");
  const row = S.thread ? conv(S.thread.id) : null;
  if (!bar || !row) return;
  setHtml(bar, toolsHtml(merged(row)));
  fitTools();
}

// Above the narrow layout the toolbar stays one row: as room runs out, the key caps go first,
// then the reply group's labels, then the other labels but the primary one; then the buttons
// that the More menu also offers make way for it, and last the primary label goes. A button
// whose label is not shown carries it as its title and its name. The narrow layout's bottom bar
// always shows every label.
const FIT_LEVELS = ["fit1", "fit2", "fit3", "fit4", "fit5"];

function overflows(bar) {
  const shown = [...bar.children].filter((e) => e.getClientRects().length);
  if (!shown.length) return false;
  const right = bar.getBoundingClientRect().right - parseFloat(getComputedStyle(bar).paddingRight);
  return shown[shown.length - 1].getBoundingClientRect().right > right + 0.5;
}

function fitTools() {
  const bar = $("#reader .rtool");
  if (!bar) return;
  bar.classList.remove(...FIT_LEVELS);
  if (!isNarrow()) {
    for (const level of FIT_LEVELS) {
      if (!overflows(bar)) break;
      bar.classList.add(level);
    }
  }
  for (const b of bar.querySelectorAll("[data-tt]")) {
    const label = b.querySelector(".lbl");
    const hidden = !label || !label.getClientRects().length;
    // Buttons drawn with a title of their own keep it.
    if (b.dataset.own === undefined) b.dataset.own = b.hasAttribute("title") ? b.getAttribute("title") : "";
    const title = b.dataset.own || (hidden ? b.dataset.tt : "");
    if (title) b.setAttribute("title", title);
    else b.removeAttribute("title");
    delete b.dataset.tip;
    if (hidden) b.setAttribute("aria-label", label ? label.textContent : b.dataset.tt);
    else if (b.dataset.act !== "more") b.removeAttribute("aria-label");
  }
}

// ---- the outbox view ----

export function outboxHtml(v) {
  const d = v.draft || {};
  const a = acc(d.acc);
  const failed = (v.attempts || 0) > 0;
  const tools = failed
    ? html`${tbtn("unsend", "edit", "Edit", { primary: true })}${tbtn("sendnow", "send", "Retry now")}`
    : html`${tbtn("unsend", "back", "Undo send", { primary: true })}${tbtn("sendnow", "send", "Send now")}`;
  const at = (v.sendAt || 0) * 1000;
  const note = failed
    ? html`<div class="note bad">${ic("alert", 15)}<span>Not sent yet: ${v.lastError || "unknown error"}. Retrying automatically.</span></div>`
    : html`<div class="note">${ic("send", 15)}<span>Sending at ${hm(at)}:${String(new Date(at).getSeconds()).padStart(2, "0")}. You can still undo.</span></div>`;
  const body = d.bodyHtml
    ? cleanHtml(d.bodyHtml, true, true)
    : cleanHtml(html`${d.bodyText || ""}`.text.replace(/\n/g, "<br>"), true, true);
  const atts = (d.attachments || []).map(
    (f) =>
      html`<span class="att"><span class="attopen">${ic("clip", 14)}<span class="an">${f.name}</span><span class="as">${fmtSize(f.size || 0)}</span></span></span>`,
  );
  return html`<div class="rtool">${tools}</div><div class="rin" style="--ac:${cssColor(a.color)}"><h2 class="rsubj">${d.subject || "(no subject)"}</h2>
    <div class="rmeta"><span class="lbl">${a.name}</span><span>${a.email}</span></div>${note}
    <div class="msg open"><div class="mh"><span class="av">You</span><div class="mwho"><b>You</b><span class="mline">to ${d.to || ""}${d.cc ? ", cc " + d.cc : ""}</span></div><span class="sp"></span><span class="mt">${failed ? "Not sent" : "Sending…"}</span></div>
    <div class="mb"><div class="hb">${raw(body)}</div>${atts.length ? html`<div class="atts">${atts}</div>` : ""}</div></div></div>`;
}

// ---- attachments and copying ----

function openAttachment(ref) {
  const [msgId, index] = ref.split(":").map(Number);
  toast("Opening attachment…", null, 60000);
  invoke("open_attachment", { msgId, index, save: false }).then(
    () => {
      $("#toast").hidden = true;
    },
    (e) => toast(errText(e)),
  );
}

export function saveAttachment(ref) {
  const [msgId, index] = ref.split(":").map(Number);
  invoke("open_attachment", { msgId, index, save: true }).then(
    (name) => {
      if (name) toast("Saved " + name + ".");
    },
    (e) => toast(errText(e)),
  );
}

export function copyText(text, what) {
  const done = () => toast(what + " copied as Markdown.");
  const fail = (e) => toast("Could not copy: " + errText(e));
  try {
    navigator.clipboard.writeText(text + "\n").then(done, fail);
  } catch (e) {
    fail(e);
  }
}

export function copyMarkdown(i) {
  const t = S.thread;
  if (!t || !t.messages[i]) return;
  copyText(messageCopy(t.messages[i], t.subject), "Message");
}

export function copyThreadMarkdown() {
  const t = S.thread;
  if (!t) return;
  const c = threadCopy(t);
  copyText(c.text, c.count === 1 ? "Message" : "Conversation (" + c.count + " messages)");
}

// ---- clicks ----

function onReaderClick(e) {
  const t = e.target;
  const save = t.closest("[data-attsave]");
  if (save) return saveAttachment(save.dataset.attsave);
  const att = t.closest("[data-att]");
  if (att) return openAttachment(att.dataset.att);
  const link = t.closest("a[href]");
  if (link && link.closest(".mb")) {
    e.preventDefault();
    if (!link.closest(".cbody")) return openLink(link.getAttribute("href"));
  }
  const act = t.closest("[data-act]");
  if (act) return runOn(act.dataset.act, S.selId, act);
  const fold = t.closest("[data-fold]");
  if (fold && S.thread) {
    const [i, j] = fold.dataset.fold.split(":").map(Number);
    return openFold(i, j);
  }
  const head = t.closest("[data-mh]");
  if (head && S.thread) toggleMessage(Number(head.dataset.mh));
}

export function wireReader() {
  const pane = $("#reader");
  // The toolbar is fitted again whenever the pane's width changes.
  let width = -1;
  new ResizeObserver((entries) => {
    const w = entries[entries.length - 1].contentRect.width;
    if (w === width) return;
    width = w;
    fitTools();
  }).observe(pane);
  pane.addEventListener("click", drawn(onReaderClick));
  pane.addEventListener(
    "contextmenu",
    drawn((e) => {
      const att = e.target.closest("[data-att]");
      if (!att) return;
      e.preventDefault();
      saveAttachment(att.dataset.att);
    }),
  );
}
