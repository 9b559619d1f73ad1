// Start-up of the page: the stored state, the listeners, the boot cache, the preferences and
// accounts, the first list, the splash, the back end's events and the page's timers.
// Commands: get_prefs, oauth_available, get_accounts, changelog, update_info, get_status and
// the list's commands (data.js). Events: mail-changed, status, send-failed, open-conv, update,
// and the window's file drags.
import { appVersion, invoke, listen } from "./bridge.js";
import { $, errText, setHtml } from "./dom.js";
import { ic } from "./icons.js";
import { S, loadStoredState, conv } from "./state.js";
import { every, later } from "./clock.js";
import { MENUS, closeAll, closeDrawer, toast, undo, wireAsk, cancelAsk } from "./modal.js";
import { listAhead, loadAccounts, loadFolders, loadList, onMailChanged, readBoot, useBoot } from "./data.js";
import { renderSide, wireSide } from "./sidebar.js";
import { renderList, wireList } from "./list.js";
import { renderReader, select, wireReader } from "./reader.js";
import { wireSearch } from "./search.js";
import { wireKeys } from "./keys.js";
import { wireTooltips } from "./tooltips.js";
import { applyWidths, wirePanes } from "./panes.js";
import { applyPrefs, followSystemTheme, mergePrefs } from "./prefs.js";
import { fetchStatus, onStatus, renderStatus, startNews } from "./status.js";
import { closeSettings, renderSettings, wireSettings } from "./settings.js";
import { compose, fileDrag, wireComposer } from "./composer.js";
import { loadTemplates, wireTemplates } from "./templates.js";
import { doCmd } from "./commands.js";
import { openAccountDialog } from "./others.js";

// A User Timing mark once the frame after the current DOM has been produced: a task queued
// from the frame's animation callback runs after that frame's rendering. The page benchmark
// reads these marks to time the start-up to the first painted rows.
function markPainted(name) {
  requestAnimationFrame(() => setTimeout(() => performance.mark(name), 0));
}

function hideSplash() {
  const splash = $("#splash");
  if (!splash || splash.classList.contains("out")) return;
  splash.classList.add("out");
  later(() => splash.remove(), 400);
}

// Buttons that open a menu; a click on one of them does not close the menus.
const MENU_OPENERS =
  "[data-act='snooze'],[data-act='more'],[data-act='label'],[data-bulk='snooze'],[data-bulk='label'],[data-tpl]";

function onPageClick(e) {
  const t = e.target;
  const ask = $("#m-ask");
  if (!ask.hidden) {
    if (t === ask) cancelAsk();
    return;
  }
  if (!MENUS.some((id) => $("#" + id).contains(t)) && !t.closest(MENU_OPENERS)) {
    for (const id of MENUS) $("#" + id).hidden = true;
  }
  if (t.closest("[data-close]") || t.classList.contains("ov")) closeAll();
}

function wireTopBar() {
  for (const el of document.querySelectorAll("[data-ic]")) el.outerHTML = ic(el.dataset.ic).text;
  for (const el of document.querySelectorAll(".ibtn[data-close]")) setHtml(el, ic("x", 18));
  setHtml($("#refreshBtn"), ic("refresh", 18));
  setHtml($("#keysBtn"), ic("keys", 18));
  setHtml($("#menuBtn"), ic("menu", 20));
  setHtml($("#fab"), ic("edit", 22));
  setHtml($("#qClear"), ic("x", 16));
  setHtml($("#themeBtn"), ic("moon", 18));
  $("#refreshBtn").addEventListener("click", () => doCmd("refresh"));
  $("#keysBtn").addEventListener("click", () => doCmd("keys"));
  $("#themeBtn").addEventListener("click", () => doCmd("theme"));
  $("#menuBtn").addEventListener("click", () => $("#app").classList.add("drawer"));
  $("#fab").addEventListener("click", () => compose());
  $("#dscrim").addEventListener("click", closeDrawer);
  $("#toastUndo").addEventListener("click", undo);
  $("#sbar").addEventListener("click", (e) => {
    const b = e.target.closest("[data-do]");
    if (b) doCmd(b.dataset.do, b);
  });
  document.addEventListener("click", onPageClick);
}

async function openFromNotification(id) {
  if (!id) return;
  closeSettings();
  if (!conv(id)) {
    S.view = "inbox";
    S.accFilter = null;
    S.query = "";
    $("#q").value = "";
    try {
      if (await loadList()) {
        renderSide();
        renderList();
      }
    } catch {
      // the list keeps its rows
    }
  }
  closeDrawer();
  select(id);
}

function wireEvents() {
  listen("mail-changed", () => onMailChanged());
  listen("status", (e) => {
    if (!onStatus(e.payload)) return;
    const state = e.payload.state;
    if (state === "error" || state === "ok") renderSide();
    if (S.insettings && ["ok", "error", "offline"].includes(state)) renderSettings(true);
  });
  listen("send-failed", (e) => toast("Sending failed, will retry: " + errText(e.payload), null, 8000));
  listen("open-conv", (e) => openFromNotification(e.payload));
  listen("update", (e) => {
    if (e.payload && typeof e.payload === "object") S.upd = e.payload;
    renderStatus();
    if (S.insettings) renderSettings();
  });
  listen("drag-enter", () => fileDrag.enter());
  listen("drag-leave", () => fileDrag.leave());
  listen("drag-drop", (e) => fileDrag.drop((e.payload && e.payload.paths) || []));
}

async function start() {
  loadStoredState();
  wireTopBar();
  wireAsk();
  wireSide();
  wireList();
  wireReader();
  wireSearch();
  wireKeys();
  wireTooltips();
  wirePanes();
  wireSettings();
  wireComposer();
  wireTemplates();
  wireEvents();
  followSystemTheme();
  later(hideSplash, 5000);

  // 1. The inbox as it was when the program last ran, before the store answers.
  const boot = readBoot();
  if (boot) {
    useBoot(boot);
    renderSide();
    renderList();
    renderReader();
    hideSplash();
    markPainted("boot-rows-painted");
  }

  // The accounts and the inbox need nothing from the steps before them: they are asked for
  // now, beside step 2's commands, so that steps 3 and 5 find their answers there instead of
  // each waiting a round trip of its own; the steps still take them in their order.
  const accountsAhead = invoke("get_accounts");
  accountsAhead.catch(() => {});
  const inboxAhead = listAhead();

  // 2. Preferences and sign-in providers.
  const [prefs, oauth] = await Promise.all([
    invoke("get_prefs").catch(() => null),
    invoke("oauth_available").catch(() => null),
  ]);
  mergePrefs(prefs);
  S.oauth = oauth && typeof oauth === "object" ? oauth : {};
  applyPrefs(false);
  applyWidths();

  // 3. Accounts; a failure ends the start-up here.
  await loadAccounts(accountsAhead);

  // 4. Version, release notes and update status, without waiting.
  const side = Promise.all([
    appVersion().then(
      (v) => (S.appVersion = String(v)),
      () => {},
    ),
    invoke("changelog").then(
      (n) => (S.news = Array.isArray(n) ? n : []),
      () => {},
    ),
    invoke("update_info").then(
      (u) => (u && typeof u === "object" ? (S.upd = u) : null),
      () => {},
    ),
  ]);

  loadTemplates();

  // 5. Folders, status and the list together; a failed list ends the start-up here.
  const [, , listed] = await Promise.all([loadFolders(), fetchStatus(), loadList(inboxAhead)]);
  renderSide();
  if (listed) {
    renderList();
    markPainted("list-painted");
  }
  renderStatus();

  // 6. The open row, when it left the list.
  if (!S.selId || !conv(S.selId)) {
    S.selId = null;
    S.thread = null;
    renderReader();
  }
  hideSplash();
  side.then(startNews);
  if (S.accounts.length === 0) openAccountDialog(0);

  later(hideSplash, 500);
  every(async () => {
    if (await fetchStatus()) {
      renderStatus();
      renderSide();
    }
  }, 15000);
  every(() => {
    if (S.sel.size === 0) renderList();
  }, 60000);
}

start().catch(() => {});
