// The page state as one read-only view over the stores: `S.field` reads the owning store's
// field; a write through S throws, so every change goes through its store's setters and
// announces its topic. Nothing here touches the DOM.
import { accounts, loadExpanded } from "./accounts.js";
import { counts, list } from "./list.js";
import { selection } from "./selection.js";
import { thread } from "./thread.js";
import { composer } from "./composer.js";
import { prefs } from "./prefs.js";
import { status } from "./status.js";
import { layout, loadWidths } from "./layout.js";

const FIELDS = {
  accounts: [accounts, "list"],
  oauth: [accounts, "oauth"],
  folders: [accounts, "folders"],
  expanded: [accounts, "expanded"],
  view: [list, "view"],
  accFilter: [list, "accFilter"],
  query: [list, "query"],
  convs: [list, "convs"],
  isGlobal: [list, "isGlobal"],
  total: [list, "total"],
  exact: [list, "exact"],
  shown: [list, "shown"],
  listKey: [list, "listKey"],
  listSeq: [list, "listSeq"],
  listCache: [list, "listCache"],
  loadingMore: [list, "loadingMore"],
  counts: [counts, "value"],
  selId: [selection, "selId"],
  sel: [selection, "sel"],
  anchorId: [selection, "anchorId"],
  thread: [thread, "thread"],
  outboxView: [thread, "outboxView"],
  openMsgs: [thread, "openMsgs"],
  foldOpen: [thread, "foldOpen"],
  comp: [composer, "comp"],
  prefs: [prefs, "prefs"],
  insettings: [prefs, "insettings"],
  setTab: [prefs, "setTab"],
  storage: [prefs, "storage"],
  autostart: [prefs, "autostart"],
  templates: [prefs, "templates"],
  statusInfo: [status, "info"],
  upd: [status, "upd"],
  appVersion: [status, "appVersion"],
  news: [status, "news"],
  W: [layout, "W"],
};

export const S = Object.freeze(
  Object.defineProperties(
    {},
    Object.fromEntries(
      Object.entries(FIELDS).map(([key, [store, field]]) => [key, { get: () => store[field], enumerable: true }]),
    ),
  ),
);

// Reads the values the page keeps in local storage (at script start).
export function loadStoredState() {
  loadExpanded();
  loadWidths();
}

export { acc } from "./accounts.js";
export { conv, PAGE } from "./list.js";
export { PREF_DEFAULTS, themeOf } from "./prefs.js";
