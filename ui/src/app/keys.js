// The one key handler of the document: Ctrl+K, the Esc chain, and the single-key shortcuts
// of the overview table, which run the page's commands by the names the toolbar and the menus
// use. Also draws the keyboard overview (m-keys). The rules themselves are base/keymap.js's.
import { $, html, setHtml } from "../base/dom.js";
import { OVERVIEW, escStep, keyCommand } from "../base/keymap.js";
import { run } from "../base/commands.js";
import { drawn } from "../model/hub.js";
import { S, conv } from "../model/state.js";
import { flatRows } from "../model/list.js";
import { clearTicks } from "../model/selection.js";
import { anyOpen, askOpen, cancelAsk, closeAll, undo } from "../parts/overlays.js";
import { clearSearch, focusSearch } from "../views/search.js";
import { toggleSel } from "../views/list.js";
import { hideSuggestions, inComposerBody, openLinkField, suggestionsOpen } from "../views/composer.js";
import { closeSettings } from "../views/settings.js";
import { keyAction } from "./actions.js";

export function renderOverview() {
  const cells = OVERVIEW.map(
    ([desc, keys]) =>
      html`<div class="kcell"><span>${desc}</span><span class="kk">${keys.map((k) =>
        typeof k === "string" ? html`<kbd>${k}</kbd>` : html`<span class="kw">${k.t}</span>`,
      )}</span></div>`,
  );
  if (cells.length % 2) cells.push(html`<div class="kcell"></div>`);
  setHtml($("#keysGrid"), html`${cells}`);
}

// The state of the open item: the thread's when the open thread is that conversation, else
// its row's.
function openState() {
  if (S.thread && S.thread.id === S.selId) return S.thread.state;
  const row = conv(S.selId);
  return row ? row.state : undefined;
}

const isTyping = (t) =>
  !!t && (t.tagName === "INPUT" || t.tagName === "TEXTAREA" || t.tagName === "SELECT" || t.isContentEditable);

function step(delta) {
  const rows = flatRows();
  if (!rows.length) return;
  const at = rows.findIndex((r) => r.id === S.selId);
  let next;
  if (at < 0) next = 0;
  else if (delta > 0) next = Math.min(at + 1, rows.length - 1);
  else next = Math.max(at - 1, 0);
  run("select", rows[next].id);
}

function runKey(command) {
  switch (command.cmd) {
    case "next":
      return step(1);
    case "prev":
      return step(-1);
    case "tick":
      return toggleSel(S.selId);
    case "act":
      return keyAction(command.name, { id: S.selId, bulk: !!command.bulk });
    case "compose":
    case "refresh":
    case "theme":
    case "keys":
      return run(command.cmd);
    case "undo":
      return undo();
    case "search":
      return focusSearch();
  }
}

function onEscape(e, typing) {
  const target = e.target;
  switch (
    escStep({
      askOpen: askOpen(),
      suggestOpen: suggestionsOpen(),
      anyOpen: anyOpen(),
      inSearch: target === $("#q"),
      query: S.query,
      typing,
      ticked: S.sel.size > 0,
      insettings: S.insettings,
    })
  ) {
    case "ask":
      return cancelAsk();
    case "suggest":
      return hideSuggestions();
    case "close":
      return closeAll();
    case "clearSearch":
      return clearSearch();
    case "blur":
      return target.blur();
    case "untick":
      return clearTicks();
    case "closeSettings":
      return closeSettings();
    case "back":
      return $("#app").classList.remove("reading");
  }
}

function onKeyDown(e) {
  if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === "k") {
    e.preventDefault();
    if (inComposerBody(e.target)) return openLinkField();
    closeAll();
    return focusSearch();
  }
  const typing = isTyping(e.target);
  if (e.key === "Escape") return onEscape(e, typing);
  const command = keyCommand(e.key, {
    typing,
    mods: e.ctrlKey || e.metaKey || e.altKey,
    anyOpen: anyOpen(),
    insettings: S.insettings,
    hasRows: S.convs.length > 0,
    open: !!S.selId,
    state: openState(),
    ticked: S.sel.size > 0,
    trashView: S.view === "trash" && !S.isGlobal,
  });
  if (!command) return;
  if (command.take) e.preventDefault();
  runKey(command);
}

export function wireKeys() {
  renderOverview();
  document.addEventListener("keydown", drawn(onKeyDown));
}
