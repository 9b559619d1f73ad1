// The page's commands, each defined once and run by name (base/commands.js) from the keys,
// the menus, the toolbars and the data-do buttons of the sidebar, the list, its header and the
// status bar: switching views, opening a row, the settings, the account dialog, the search,
// the templates, saving the preferences, and the conversation commands of app/actions.js.
// Commands: refresh, act (read, on opening a row), get_counts, complete_messages, set_prefs.
import { invoke } from "../base/bridge.js";
import { $, errText } from "../base/dom.js";
import { isDraft, isOutbox } from "../base/ids.js";
import { isNarrow } from "../base/layout.js";
import { defineCommands } from "../base/commands.js";
import { flushRenders } from "../model/hub.js";
import { S, conv } from "../model/state.js";
import { patchRow, setCounts, setView } from "../model/list.js";
import { clearTicks, setOpen } from "../model/selection.js";
import { clearThread, markComplete } from "../model/thread.js";
import { markChecking } from "../model/status.js";
import { loadList, loadThread, showCachedList } from "../data/loads.js";
import { closeDrawer, openModal, toast } from "../parts/overlays.js";
import { noteRowsScroll } from "../views/list.js";
import { clearSearch, serverSearch, toggleTokenCmd } from "../views/search.js";
import { contextMenu } from "../views/menus.js";
import {
  closeComposerForViewChange,
  compose,
  leaveForRow,
  leaveForSettings,
  openDraft,
  tplFromCompose,
  useTemplate,
} from "../views/composer.js";
import { openTplEditor, openTplMenu } from "../views/templates.js";
import { closeSettings, openSettings } from "../views/settings.js";
import { installUpdate, openRunningNews, reportProblem, showNews } from "../views/status.js";
import { toggleTheme } from "../views/theme.js";
import { openAccount } from "../views/account.js";
import { CONVERSATION_COMMANDS, apply, emptyTrash } from "./actions.js";

// The new view's list is asked for first: the back end reads it while the rest of the
// switch is done and drawn.
export function switchView(key, accId) {
  closeSettings();
  setView(key, accId, "");
  loadList().catch(() => {});
  closeDrawer();
  clearTicks();
  closeComposerForViewChange();
  setOpen(null);
  clearThread();
  showCachedList();
}

function completePartial(id) {
  const ids = S.thread.messages.filter((m) => m.partial).map((m) => m.id);
  if (!ids.length) return;
  const settle = async (n) => {
    if (S.selId !== id || S.comp) return;
    if (n) await loadThread();
    if (S.selId !== id || !S.thread) return;
    markComplete(ids);
  };
  invoke("complete_messages", { ids }).then(
    (n) => settle(Number(n) || 0),
    () => settle(0),
  );
}

const enterReading = (open) => {
  if (open && isNarrow()) $("#app").classList.add("reading");
};

// Opening a row: the composer is left (its draft saved), the row is marked read, its
// conversation or outbox entry loaded, and messages stored in part are completed.
export async function select(id, open = true) {
  if (!(await leaveForRow())) return;
  setOpen(id);
  if (isDraft(id)) {
    enterReading(open);
    openDraft(id);
    return;
  }
  if (isOutbox(id)) {
    await loadThread();
    enterReading(open);
    return;
  }
  const row = conv(id);
  flushRenders();
  const el = document.querySelector(`#rows .row[data-id="${CSS.escape(id)}"]`);
  if (el) {
    el.scrollIntoView({ block: "nearest" });
    noteRowsScroll();
  }
  await loadThread(true);
  if (S.selId !== id) return;
  if (S.thread) {
    if (row && row.unread) {
      patchRow(id, { unread: false });
      invoke("act", { convs: [id], action: "read", until: null, label: null })
        .then(() => invoke("get_counts", { account: S.accFilter }))
        .then(setCounts)
        .catch(() => {});
    }
  }
  enterReading(open);
  if (S.thread) completePartial(id);
}

// A notification's click: the conversation opens, in the inbox of all accounts when the list
// does not hold it.
export async function openFromNotification(id) {
  if (!id) return;
  closeSettings();
  if (!conv(id)) {
    setView("inbox", null, "");
    try {
      await loadList();
    } catch {
      // the list keeps its rows
    }
  }
  closeDrawer();
  select(id);
}

const savePrefs = () =>
  invoke("set_prefs", { prefs: S.prefs }).then(
    () => true,
    (e) => {
      // The page shows the new value, the store still holds the old one.
      toast(errText(e));
      return false;
    },
  );

defineCommands({
  // The data-do buttons.
  compose: (prefill) => compose(prefill instanceof Element ? undefined : prefill),
  account: (id) => openAccount(Number.isInteger(id) ? id : 0),
  keys: () => openModal("m-keys"),
  bug: () => reportProblem(),
  emptytrash: () => emptyTrash(),
  news: () => openRunningNews(),
  theme: () => toggleTheme(),
  settings: () => openSettings(),
  rail: () => $("#app").classList.toggle("drawer"),
  refresh: () => {
    invoke("refresh").catch(() => {});
    markChecking();
  },
  update: () => installUpdate(),
  fixacc: (button) => {
    const id = Number(button && button.dataset.acc);
    if (Number.isInteger(id) && id !== 0) openAccount(id);
  },
  // The rest of the page's commands.
  switchView,
  select,
  closeSettings,
  leaveForSettings,
  clearSearch,
  serverSearch,
  toggleToken: toggleTokenCmd,
  contextMenu,
  apply,
  templateMenu: openTplMenu,
  templateEditor: openTplEditor,
  useTemplate,
  templateFromComposer: tplFromCompose,
  showNews: (version) => showNews(version),
  savePrefs,
  ...CONVERSATION_COMMANDS,
});
