// The page state: one set of page-wide values, read by every part of the page. Each value's
// comment names the module that writes it; other modules call that module's functions.
// Nothing here touches the DOM.
import { readJson } from "./storage.js";
import { cleanWidths } from "./layout.js";

export const PAGE = 100;

export const PREF_DEFAULTS = {
  theme: "system",
  density: "comfortable",
  defacc: null,
  undo: 10,
  images: "ask",
  darkMail: "original",
  notify: true,
  tray: true,
  keep: "all",
  stats: true,
};

// The theme in force for a theme preference, given whether the system prefers dark.
export const themeOf = (theme, dark) =>
  theme === "system" ? (dark ? "dark" : "light") : theme === "dark" ? "dark" : "light";

export const S = {
  accounts: [], // data.js, sidebar.js: Account records in sidebar order
  convs: [], // data.js (list load), actions: the rows in view
  isGlobal: false, // data.js: the list is a search over all mail
  counts: { unread: {} }, // data.js: the last get_counts answer
  thread: null, // data.js (loadThread): the open ThreadView
  outboxView: null, // data.js (loadThread): the open get_outbox answer
  statusInfo: { accounts: [], pendingOps: 0, outbox: 0 }, // status.js
  view: "inbox", // sidebar.js (switchView)
  accFilter: null, // sidebar.js: account id, or null for all accounts
  query: "", // search.js
  selId: null, // reader.js (select), data.js when the open row leaves
  sel: new Set(), // list.js: checked ids
  anchorId: null, // list.js: anchor of a range selection
  comp: null, // composer.js: the open composer
  openMsgs: new Set(), // reader.js
  foldOpen: new Set(), // reader.js
  insettings: false, // settings.js
  setTab: "accounts", // settings.js: the tab shown
  storage: null, // settings.js: the last storage_info / free_space answer
  autostart: false, // settings.js: whether the program starts at log-in
  templates: [], // the templates work: the stored templates
  prefs: { ...PREF_DEFAULTS }, // prefs.js
  oauth: {}, // main.js: the oauth_available answer
  folders: {}, // data.js: per account id its get_folders answer
  expanded: new Set(), // sidebar.js: account ids whose folder tree is open
  shown: PAGE, // data.js, list.js: rows asked for
  total: 0, // data.js
  exact: true, // data.js
  listKey: "", // data.js
  loadingMore: false, // list.js
  listSeq: 0, // data.js: number of the latest list request
  listCache: new Map(), // data.js: the last ConvList answer per list key
  upd: { state: "idle", ready: null }, // main.js, the update work
  appVersion: "", // main.js
  news: [], // main.js
  lastBatch: null, // actions.js
  menuIds: [], // actions.js
  ctxIds: [], // actions.js
  undoFn: null, // modal.js: the toast's Undo slot
  toastT: null, // modal.js: its timer
  W: {}, // panes.js: the stored pane widths
};

// Reads the values the page keeps in local storage (at script start).
export function loadStoredState() {
  const expanded = readJson("mail-expanded");
  S.expanded = new Set(Array.isArray(expanded) ? expanded.filter(Number.isInteger) : []);
  S.W = cleanWidths(readJson("mail-widths"));
}

const STANDBY = { id: 0, name: "", email: "", color: "#64748b", sig: "" };

// The account with that id, else the first account, else a stand-by record.
export const acc = (id) => S.accounts.find((a) => a.id === id) || S.accounts[0] || STANDBY;
export const conv = (id) => S.convs.find((c) => c.id === id) || null;
