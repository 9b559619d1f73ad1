// The conversation list: its header (title, count, bulk buttons, chips), the rows grouped by
// day in the inbox, the footer, the empty states, selection (click, Ctrl, Shift), paging of
// 100 rows at a time and pull to refresh. Renders on "list", "ticks", "open" and "accounts";
// writes the selection store's ticks. Runs the commands select, clearSearch, serverSearch,
// toggleToken, the conversation commands of its buttons and menus and the data-do buttons'.
// Commands: list_conversations through data/loads.js.
import { $, fmtCount, html, plural, scrollKeeper, setHtml } from "../base/dom.js";
import { ic } from "../base/icons.js";
import { folderOf, isLocal } from "../base/ids.js";
import { FOLDER_VIEW, STATE_LABELS, viewOf, viewTitle } from "../base/view_defs.js";
import { later, now } from "../base/clock.js";
import { snoozeText, timeLabel } from "../base/dates.js";
import { labelChips, rangeIds } from "../base/rows.js";
import { headerChipLit, isBlank } from "../base/tokens.js";
import { cssColor, empty } from "../base/blocks.js";
import { run, runOn, runOnMany } from "../base/commands.js";
import { drawn } from "../model/hub.js";
import { S, acc } from "../model/state.js";
import { flatRows, rowGroups, setLoadingMore, setShown } from "../model/list.js";
import { clearTicks, keepTicks, tick, toggleTick } from "../model/selection.js";
import { loadList } from "../data/loads.js";

const NO_STAR = new Set(["draft", "sending", "failed", "spam", "trash"]);

const folderInView = () => (folderOf(S.view) || {}).folder;

function hoverButtons(r) {
  const b = (act, icon, title) => html`<button class="ib" data-act="${act}" title="${title}">${ic(icon, 15)}</button>`;
  let set;
  switch (r.state) {
    case "draft":
    case "sending":
    case "failed":
      return "";
    case "trash":
      return html`<span class="hov">${b("restore", "inbox", "Restore")}</span>`;
    case "folder":
      set = [b("done", "check", "Mark as done (E)"), b("restore", "inbox", "Move to inbox")];
      break;
    case "spam":
      set = [b("restore", "inbox", "Not spam")];
      break;
    case "done":
    case "sent":
      set = [b("restore", "inbox", "Move to inbox")];
      break;
    default:
      set = [b("done", "check", "Mark as done (E)"), b("snooze", "clock", "Snooze until later (H)")];
  }
  return html`<span class="hov">${set}${b("trash", "trash", "Delete (#)")}</span>`;
}

function stateTag(r) {
  if (r.state === "sending") return html`<span class="stag">Sending…</span>`;
  if (r.state === "failed") return html`<span class="stag bad">Not sent</span>`;
  if (S.isGlobal && r.state !== "inbox" && STATE_LABELS[r.state])
    return html`<span class="stag">${STATE_LABELS[r.state]}</span>`;
  return "";
}

function rowHtml(r, t) {
  const local = isLocal(r.id);
  const a = acc(r.acc);
  const chips = labelChips(r, folderInView());
  const time = r.state === "snoozed" ? snoozeText(r.snooze, t) : timeLabel(r.date, t);
  const cls = ["row", r.unread && "unread", r.id === S.selId && "sel", S.sel.has(r.id) && "chk", local && "local"]
    .filter(Boolean)
    .join(" ");
  return html`<div class="${cls}" data-id="${r.id}" style="--ac:${cssColor(a.color)}">
    <span class="bar"></span>
    ${local ? "" : html`<span class="ck" data-ck title="Select (X)">${S.sel.has(r.id) ? ic("check", 12) : ""}</span>`}
    <div class="l1">${r.unread ? html`<span class="udot" title="Unread"></span>` : ""}<span class="from">${r.from}</span>${
      r.count > 1 ? html`<span class="bub">${r.count}</span>` : ""
    }${r.draft ? html`<span class="dtag">Draft</span>` : ""}
      <span class="sp"></span>${r.attach ? html`<span class="mk">${ic("clip", 13)}</span>` : ""}${
        r.state === "snoozed" ? html`<span class="mk">${ic("clock", 13)}</span>` : ""
      }<span class="time">${time}</span>${local ? "" : hoverButtons(r)}</div>
    <div class="l2"><span class="albl">${a.name}</span>${stateTag(r)}${chips.shown.map((d) => html`<span class="chip lc">${d}</span>`)}${
      chips.more ? html`<span class="chip lc">+${chips.more}</span>` : ""
    }<span class="subj">${r.subject}</span>${
      local || NO_STAR.has(r.state)
        ? ""
        : html`<button class="star${r.pinned ? " on" : ""}" data-act="pin" aria-pressed="${r.pinned ? "true" : "false"}" title="${r.pinned ? "Unstar" : "Star"} (S)">${ic("star", 15)}</button>`
    }</div>
    <div class="l3">${r.snippet}</div>
  </div>`;
}

function headerHtml() {
  const trash = S.view === "trash" && !S.isGlobal;
  const bi = (name, icon, label, primary) =>
    html`<button class="btn sm${primary ? " primary" : ""}" data-bulk="${name}">${ic(icon, 14)}<span>${label}</span></button>`;
  if (S.sel.size) {
    const buttons = trash
      ? [bi("restore", "inbox", "Restore", true), bi("purge", "trash", "Delete forever")]
      : [
          bi("done", "check", "Done", true),
          bi("snooze", "clock", "Snooze"),
          bi("pin", "star", "Star"),
          bi("label", "tag", "Label"),
          bi("spam", "spam", "Spam"),
          bi("trash", "trash", "Delete"),
        ];
    return {
      title: html`<span class="tt">${S.sel.size} selected</span>`,
      chips: html`${buttons}<span class="sp"></span><button class="btn sm" data-bulk="clear">Clear</button>`,
    };
  }
  const name = S.isGlobal
    ? "Search results"
    : (S.accFilter !== null ? acc(S.accFilter).name + " · " : "") + viewTitle(S.view, false, S.folders);
  const count = S.exact ? html`<span class="lcount">${plural(Math.max(S.total, S.convs.length))}</span>` : "";
  const clear = isBlank(S.query)
    ? ""
    : html`<button class="btn sm" data-clear>${ic("x", 14)}<span>${S.isGlobal ? "Clear search" : "Clear filter"}</span></button>`;
  let chips = html``;
  if (trash) {
    if (S.convs.length)
      chips = html`<button class="btn sm danger" data-do="emptytrash">${ic("trash", 13)}<span>Empty Trash</span></button>`;
  } else if (!(S.view === "drafts" && !S.isGlobal)) {
    const chip = (token, label) =>
      html`<button class="chip tog${headerChipLit(S.query, token) ? " on" : ""}" data-tok="${token}">${label}</button>`;
    chips = html`${chip("is:unread", "Unread")}${chip("has:attachment", "Attachments")}${chip("is:starred", "Starred")}`;
  }
  return { title: html`<span class="tt">${name}</span>${count}${clear}`, chips };
}

function emptyHtml() {
  if (S.accounts.length === 0)
    return empty(
      "mail",
      "Welcome",
      "Add your first account to start. Mail from all accounts comes together in one calm inbox.",
      html`<button class="btn primary" data-do="account">Add account</button>`,
    );
  if (!isBlank(S.query))
    return empty(
      "search",
      "No results",
      "Nothing matches “" + S.query + "”. Search covers all mail on this device, in every account.",
      html`<button class="btn primary" data-srv>${ic("search", 14)}<span>Search on the server</span></button><button class="btn" data-clear>Clear search</button>`,
    );
  if (S.view === "inbox") {
    const v = viewOf("inbox");
    return empty("", v.emptyTitle, v.emptyText, "", "tov");
  }
  const v = folderOf(S.view) ? FOLDER_VIEW : viewOf(S.view);
  if (!v) return empty("", "", "");
  const compose =
    S.view === "drafts"
      ? html`<button class="btn primary" data-do="compose">${ic("edit", 14)}<span>Compose</span></button>`
      : "";
  return empty(v.icon || FOLDER_VIEW.icon, v.emptyTitle, v.emptyText, compose);
}

function footerHtml() {
  const n = S.convs.length;
  if (n && n < S.total)
    return html`<div class="lfoot">${S.exact ? "Showing " + fmtCount(n) + " of " + fmtCount(S.total) + " · scroll for more" : "Scroll for more"}</div>`;
  if (S.isGlobal && n >= S.total && !isBlank(S.query))
    return html`<div class="lfoot"><button class="btn sm" data-srv>${ic("search", 13)}<span>Search on the server too</span></button></div>`;
  return "";
}

let rowsScroll = null; // the scroll keeper of #rows, from wireList on

// After the page scrolled the rows itself (a row brought into view).
export const noteRowsScroll = () => rowsScroll && rowsScroll.note();

export function renderList() {
  keepTicks(new Set(S.convs.map((c) => c.id)));

  const head = headerHtml();
  setHtml($("#ltitle"), head.title);
  setHtml($("#chips"), head.chips);

  const rows = $("#rows");
  if (!rowsScroll) rowsScroll = scrollKeeper(rows);
  const scroll = rowsScroll.get();
  const t = now();
  if (S.convs.length === 0) {
    setHtml(rows, emptyHtml());
  } else {
    const gs = rowGroups();
    setHtml(
      rows,
      html`${gs.map(
        (g, i) =>
          html`${
            g.title
              ? html`<div class="grp"><span>${g.title}</span>${g.done ? html`<button class="btn sm gbtn" data-grp="${i}">${ic("check", 13)}<span>Mark all as done</span></button>` : ""}</div>`
              : ""
          }${g.rows.map((r) => rowHtml(r, t))}`,
      )}${footerHtml()}`,
    );
  }
  rowsScroll.restore(scroll);
  rows.classList.toggle("isempty", S.convs.length === 0);
  rows.classList.toggle("aurora", S.convs.length === 0 && isBlank(S.query));
  rows.classList.toggle("multi", S.sel.size > 0);
}

export function toggleSel(id) {
  if (!id || isLocal(id) || !S.convs.some((c) => c.id === id)) return;
  toggleTick(id);
}

async function loadMore() {
  if (S.loadingMore || S.convs.length >= S.total) return;
  setLoadingMore(true);
  const before = S.shown;
  setShown(before + 100);
  try {
    await loadList();
  } catch {
    setShown(before);
  } finally {
    setLoadingMore(false);
  }
}

function onRowsClick(e) {
  const t = e.target;
  if (t.closest("[data-clear]")) return run("clearSearch");
  const srv = t.closest("[data-srv]");
  if (srv) return run("serverSearch", srv);
  const cmd = t.closest("[data-do]");
  if (cmd) return run(cmd.dataset.do, cmd);
  const grp = t.closest("[data-grp]");
  if (grp) {
    const g = rowGroups()[Number(grp.dataset.grp)];
    if (g)
      runOnMany(
        "done",
        g.rows.map((r) => r.id),
        plural(g.rows.length),
      );
    return;
  }
  const row = t.closest(".row");
  if (!row) return;
  const id = row.dataset.id;
  if (t.closest("[data-ck]") || e.ctrlKey || e.metaKey) return toggleSel(id);
  if (e.shiftKey) {
    const range = rangeIds(
      flatRows().map((r) => r.id),
      S.anchorId || S.selId,
      id,
    );
    if (range) return tick(range);
  }
  const act = t.closest("[data-act]");
  if (act) return runOn(act.dataset.act, id, act);
  run("select", id);
}

function onHeadClick(e) {
  const t = e.target;
  const bulk = t.closest("[data-bulk]");
  if (bulk) {
    if (bulk.dataset.bulk === "clear") return clearTicks();
    return runOnMany(bulk.dataset.bulk, [...S.sel], plural(S.sel.size), bulk);
  }
  const tok = t.closest("[data-tok]");
  if (tok) return run("toggleToken", tok.dataset.tok);
  if (t.closest("[data-clear]")) return run("clearSearch");
  const cmd = t.closest("[data-do]");
  if (cmd) return run(cmd.dataset.do, cmd);
}

// ---- pull to refresh (touch screens) ----

const PULL_MAX = 96;
const PULL_ARM = 64;
let pull = null; // { y0, d }

function placeBadge(d, spin) {
  const badge = $("#pull");
  badge.style.top = $("#rows").offsetTop + "px";
  badge.style.transform = `translate(-50%, ${Math.min(d, PULL_MAX) - 44}px) rotate(${d * 3}deg)`;
  badge.style.opacity = String(Math.min(1, d / PULL_ARM));
  badge.classList.toggle("spin", !!spin);
}

function wirePull(rows) {
  setHtml($("#pull"), ic("refresh", 18));
  placeBadge(0);
  rows.addEventListener(
    "touchstart",
    drawn((e) => {
      pull = e.touches.length === 1 && rows.scrollTop <= 0 ? { y0: e.touches[0].clientY, d: 0 } : null;
    }),
    { passive: true },
  );
  rows.addEventListener(
    "touchmove",
    drawn((e) => {
      if (!pull) return;
      if (rows.scrollTop > 0) {
        pull = null;
        placeBadge(0);
        return;
      }
      const d = (e.touches[0].clientY - pull.y0) / 2;
      pull.d = Math.max(0, d);
      if (d > 0) e.preventDefault();
      placeBadge(pull.d);
    }),
    { passive: false },
  );
  rows.addEventListener(
    "touchend",
    drawn(() => {
      const p = pull;
      pull = null;
      if (!p || p.d < PULL_ARM) return placeBadge(0);
      placeBadge(PULL_ARM, true);
      run("refresh");
      later(() => placeBadge(0), 900);
    }),
  );
}

export function wireList() {
  const rows = $("#rows");
  if (!rowsScroll) rowsScroll = scrollKeeper(rows);
  rows.addEventListener("click", drawn(onRowsClick));
  rows.addEventListener(
    "contextmenu",
    drawn((e) => {
      const row = e.target.closest(".row");
      if (!row || isLocal(row.dataset.id)) return;
      if (run("contextMenu", row.dataset.id, e.clientX, e.clientY)) e.preventDefault();
    }),
  );
  rows.addEventListener(
    "scroll",
    drawn(() => {
      if (rows.scrollHeight - rows.scrollTop - rows.clientHeight < 600) loadMore();
    }),
    { passive: true },
  );
  $("#ltitle").addEventListener("click", drawn(onHeadClick));
  $("#chips").addEventListener("click", drawn(onHeadClick));
  wirePull(rows);
}
