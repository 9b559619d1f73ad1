// The reading pane: opening a row (`select`) and drawing the pane. This first form opens
// rows, marks them read and draws the pane's empty states, the narrow layout's back bar and
// the conversation's title; the messages, the toolbar's buttons and the outbox view belong to
// the reader's own work, which fills renderReader and renderReaderTools.
// Commands: get_thread and get_outbox through data.js, act (read), get_counts.
import { invoke } from "./bridge.js";
import { $, html, setHtml } from "./dom.js";
import { ic, markPlain } from "./icons.js";
import { isDraft, isOutbox } from "./ids.js";
import { S, acc, conv } from "./state.js";
import { frameWidth } from "./clock.js";
import { layoutOf } from "./layout.js";
import { viewTitle } from "./views.js";
import { cssColor, empty } from "./blocks.js";
import { loadThread } from "./data.js";
import { renderList } from "./list.js";
import { renderSide } from "./sidebar.js";
import { collectComp, compHtml, composerFills, initComp, leaveForRow, openDraft } from "./composer.js";

export const isMobile = () => layoutOf(frameWidth()) === "narrow";

function enterReading(open) {
  if (open && isMobile()) $("#app").classList.add("reading");
}

export async function select(id, open = true) {
  await leaveForRow();
  S.selId = id;
  if (isDraft(id)) {
    renderList();
    enterReading(open);
    openDraft(id);
    return;
  }
  if (isOutbox(id)) {
    renderList();
    await loadThread();
    enterReading(open);
    renderReader();
    return;
  }
  const row = conv(id);
  renderList();
  const el = document.querySelector(`#rows .row[data-id="${CSS.escape(id)}"]`);
  if (el) el.scrollIntoView({ block: "nearest" });
  await loadThread();
  if (S.selId !== id) return;
  if (S.thread) {
    S.openMsgs = new Set([S.thread.messages.length - 1]);
    S.foldOpen = new Set();
    if (row && row.unread) {
      row.unread = false;
      renderList();
      invoke("act", { convs: [id], action: "read" })
        .then(() => invoke("get_counts", { account: S.accFilter }))
        .then((counts) => {
          S.counts = { unread: {}, ...counts };
          renderSide();
        })
        .catch(() => {});
    }
  }
  enterReading(open);
  renderReader();
}

export function renderReader() {
  const pane = $("#reader");
  if (S.insettings) return;
  if (S.comp) collectComp();
  if (composerFills()) {
    setHtml(pane, compHtml(true));
    initComp();
    return;
  }
  if (isOutbox(S.selId)) {
    setHtml(pane, empty("send", "Sent", "This message has been sent."));
    return;
  }
  const row = S.thread ? conv(S.thread.id) : null;
  if (!S.thread || !row) {
    if (S.comp) {
      setHtml(pane, compHtml(true));
      initComp();
      return;
    }
    setHtml(pane, S.accounts.length
      ? html`<div class="rempty">${markPlain(56)}<div class="etitle">No conversation selected</div><div class="etext">Select a conversation from the list to read it here.</div></div>`
      : html``);
    return;
  }
  const a = acc(S.thread.acc);
  setHtml(pane, html`<div class="rback"><button class="ibtn" data-act="back" aria-label="Back">${ic("back", 20)}</button><span>${viewTitle(S.view, S.isGlobal, S.folders)}</span></div>
    <div class="rtool"></div>
    <div class="rin" style="--ac:${cssColor(a.color)}"><h2 class="rsubj">${S.thread.subject}</h2>${S.comp ? compHtml(false) : ""}</div>`);
  if (S.comp) initComp();
}

export function renderReaderTools() {}

export function wireReader() {
  $("#reader").addEventListener("click", (e) => {
    if (e.target.closest('[data-act="back"]')) $("#app").classList.remove("reading");
  });
}
