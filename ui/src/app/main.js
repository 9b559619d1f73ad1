// Start-up of the page: the render table, the stored state, the listeners, the boot cache,
// the preferences and accounts, the first list, the splash, the back end's events and the
// page's timers. Commands: get_prefs, oauth_available, get_accounts, changelog, update_info,
// get_status and the list's commands (data/loads.js). Events: mail-changed, status,
// send-failed, open-conv, update, and the window's file drags.
import { appVersion, invoke, listen } from "../base/bridge.js";
import { $, errText, setHtml } from "../base/dom.js";
import { ic } from "../base/icons.js";
import { cancel, every, later } from "../base/clock.js";
import { run } from "../base/commands.js";
import { announce, drawn, flushRenders } from "../model/hub.js";
import { S, loadStoredState, conv } from "../model/state.js";
import { setOauth } from "../model/accounts.js";
import { mergePrefs } from "../model/prefs.js";
import { putAccountStatus, setAppVersion, setNews, setUpdate } from "../model/status.js";
import { setOpen } from "../model/selection.js";
import { clearThread } from "../model/thread.js";
import {
  listAhead,
  loadAccounts,
  loadFolders,
  loadList,
  loadStatus,
  loadTemplates,
  onMailChanged,
  readBoot,
  useBoot,
} from "../data/loads.js";
import { MENUS, closeAll, closeDrawer, toast, undo, wireAsk, cancelAsk } from "../parts/overlays.js";
import { wireTooltips } from "../parts/tooltips.js";
import { wireSide } from "../views/sidebar.js";
import { wireList } from "../views/list.js";
import { wireReader } from "../views/reader.js";
import { wireMenus } from "../views/menus.js";
import { wireSearch } from "../views/search.js";
import { wirePanes } from "../views/panes.js";
import { followSystemTheme } from "../views/theme.js";
import { startNews } from "../views/status.js";
import { wireSettings } from "../views/settings.js";
import { compose, fileDrag, wireComposer } from "../views/composer.js";
import { wireTemplates } from "../views/templates.js";
import { startRenders } from "./renders.js";
import { openFromNotification } from "./commands.js";
import { wireKeys } from "./keys.js";

// Runs `fn` once the frame after the current DOM has been produced: a task queued from the
// frame's animation callback runs after that frame's rendering.
const afterFrame = (fn) => requestAnimationFrame(() => setTimeout(fn, 0));

// A User Timing mark after that frame: the page benchmark reads these marks to time the
// start-up to the first painted rows.
function markPainted(name) {
  afterFrame(() => performance.mark(name));
}

// Resolves after the frame after the current DOM, or a moment later in a window that gets no
// frames (hidden in the tray).
function painted() {
  return new Promise((resolve) => {
    const fallback = later(resolve, 200);
    afterFrame(() => {
      cancel(fallback);
      resolve();
    });
  });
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
  $("#refreshBtn").addEventListener(
    "click",
    drawn(() => run("refresh")),
  );
  $("#keysBtn").addEventListener(
    "click",
    drawn(() => run("keys")),
  );
  $("#themeBtn").addEventListener(
    "click",
    drawn(() => run("theme")),
  );
  $("#menuBtn").addEventListener(
    "click",
    drawn(() => $("#app").classList.add("drawer")),
  );
  $("#fab").addEventListener(
    "click",
    drawn(() => compose()),
  );
  $("#dscrim").addEventListener("click", drawn(closeDrawer));
  $("#toastUndo").addEventListener("click", drawn(undo));
  $("#sbar").addEventListener(
    "click",
    drawn((e) => {
      const b = e.target.closest("[data-do]");
      if (b) run(b.dataset.do, b);
    }),
  );
  document.addEventListener("click", drawn(onPageClick));
}

function wireEvents() {
  listen("mail-changed", () => onMailChanged());
  listen(
    "status",
    drawn((e) => {
      if (e.payload && typeof e.payload === "object") putAccountStatus(e.payload);
    }),
  );
  listen("send-failed", (e) => toast("Sending failed, will retry: " + errText(e.payload), null, 8000));
  listen(
    "open-conv",
    drawn((e) => openFromNotification(e.payload)),
  );
  listen(
    "update",
    drawn((e) => setUpdate(e.payload)),
  );
  listen("drag-enter", () => fileDrag.enter());
  listen("drag-leave", () => fileDrag.leave());
  listen("drag-drop", (e) => fileDrag.drop((e.payload && e.payload.paths) || []));
}

async function start() {
  startRenders();
  loadStoredState();
  wireTopBar();
  wireAsk();
  wireSide();
  wireList();
  wireReader();
  wireMenus();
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
  let bootShown = Promise.resolve();
  if (boot) {
    useBoot(boot);
    announce("thread");
    flushRenders();
    hideSplash();
    markPainted("boot-rows-painted");
    bootShown = painted();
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
  setOauth(oauth);
  announce("layout");
  flushRenders();

  // 3. Accounts; a failure ends the start-up here.
  await loadAccounts(accountsAhead);

  // 4. Version, release notes and update status, without waiting.
  const side = Promise.all([
    appVersion().then(setAppVersion, () => {}),
    invoke("changelog").then(setNews, () => {}),
    invoke("update_info").then(
      (u) => (u && typeof u === "object" ? setUpdate(u) : null),
      () => {},
    ),
  ]);

  loadTemplates();

  // 5. Folders, status and the list together; a failed list ends the start-up here.
  // The store's rows replace the boot cache's once those were painted, so that the first frame
  // does not wait for the second drawing.
  const [, , listed] = await Promise.all([loadFolders(), loadStatus(), bootShown.then(() => loadList(inboxAhead))]);

  // 6. The open row, when it left the list.
  if (!S.selId || !conv(S.selId)) {
    setOpen(null);
    clearThread();
  }
  flushRenders();
  if (listed) markPainted("list-painted");
  hideSplash();
  side.then(startNews);
  if (S.accounts.length === 0) run("account", 0);

  later(hideSplash, 500);
  every(loadStatus, 15000);
  // The rows' times ("5 min") move on.
  every(() => {
    if (S.sel.size === 0) announce("list");
  }, 60000);
}

start().catch((e) => console.error("start-up", e));
