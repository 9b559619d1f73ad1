// The list store: the view, account filter and search text shown, the rows of the last answer
// with its total and exactness, the number of rows asked for, the numbered requests and the
// last answer per list key. Announces "view" and "list".
import { announce } from "./hub.js";
import { listKeyOf } from "../base/ids.js";
import { now } from "../base/clock.js";
import { flatOf, groupsOf } from "../base/rows.js";

export const PAGE = 100;

export const list = {
  view: "inbox",
  accFilter: null, // account id, or null for all accounts
  query: "",
  convs: [], // the rows in view
  isGlobal: false, // the list is a search over all mail
  total: 0,
  exact: true,
  shown: PAGE, // rows asked for
  listKey: "",
  listSeq: 0, // number of the latest list request
  listCache: new Map(), // the last ConvList answer per list key
  loadingMore: false,
};

export const currentKey = () => listKeyOf(list.view, list.accFilter, list.query);

// A view choice: `accId` undefined keeps the account filter; `query` replaces the search text.
export function setView(key, accId, query = list.query) {
  list.view = key;
  if (accId !== undefined) list.accFilter = accId;
  list.query = query;
  announce("view");
}

export function setAccFilter(id) {
  list.accFilter = id;
  announce("view");
}

export function setQuery(text) {
  list.query = text;
  announce("view");
}

export function setRows(res, isGlobal = !!res.global) {
  list.convs = Array.isArray(res.convs) ? res.convs : [];
  list.total = typeof res.total === "number" ? res.total : list.convs.length;
  list.exact = res.exact !== false;
  list.isGlobal = isGlobal;
  announce("list");
}

// Rows that left the view before the back end answered.
export function dropRows(ids) {
  const gone = new Set(ids);
  const before = list.convs.length;
  list.convs = list.convs.filter((c) => !gone.has(c.id));
  list.total = Math.max(0, list.total - ids.length);
  if (list.convs.length !== before) announce("list");
}

// A row's fields changed in place (read on opening).
export function patchRow(id, fields) {
  const row = conv(id);
  if (!row) return;
  Object.assign(row, fields);
  announce("list");
}

// The next list request: its number, and the key and row count it asks for.
export function startRequest() {
  const key = currentKey();
  if (key !== list.listKey) {
    list.listKey = key;
    list.shown = PAGE;
  }
  return ++list.listSeq;
}

export const cacheAnswer = (key, res) => list.listCache.set(key, res);

export function setShown(n) {
  list.shown = n;
}

export function setLoadingMore(on) {
  list.loadingMore = on;
}

export const conv = (id) => list.convs.find((c) => c.id === id) || null;

// The last get_counts answer (the sidebar's numbers), announced as "counts".
export const counts = { value: { unread: {} } };

export function setCounts(answer) {
  counts.value = { unread: {}, ...(answer && typeof answer === "object" ? answer : {}) };
  announce("counts");
}

// The rows as the list shows them: grouped by day in the inbox, and in that order.
export const rowGroups = () => groupsOf(list.convs, { view: list.view, isGlobal: list.isGlobal }, now());
export const flatRows = () => flatOf(rowGroups());
