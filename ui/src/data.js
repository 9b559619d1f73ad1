// Loading and reloading what the page shows: the list (numbered requests, only the newest
// answer drawn), the counts beside it, the folder lists of expanded accounts, the open item,
// the full refresh, the mail-changed reload and the start-up cache `tovrel-boot`.
// Commands: list_conversations, get_counts, get_folders, get_thread, get_outbox, get_accounts.
import { invoke } from "./bridge.js";
import { debounce } from "./clock.js";
import { BOOT_KEY, isDraft, isOutbox, listKeyOf, localNumber } from "./ids.js";
import { PAGE, S, conv } from "./state.js";
import { readJson, writeJson } from "./storage.js";
import { renderSide } from "./sidebar.js";
import { renderList } from "./list.js";
import { renderReader, renderReaderTools } from "./reader.js";

function setList(res) {
  S.convs = Array.isArray(res.convs) ? res.convs : [];
  S.total = typeof res.total === "number" ? res.total : S.convs.length;
  S.exact = res.exact !== false;
  S.isGlobal = !!res.global;
}

// Draws the cached answer of the current list key at once, when there is one.
export function showCachedList() {
  const cached = S.listCache.get(listKeyOf(S.view, S.accFilter, S.query));
  if (!cached) return false;
  setList(cached);
  return true;
}

function saveBoot() {
  const res = S.listCache.get(BOOT_KEY);
  if (!res || S.accounts.length === 0) return;
  writeJson("tovrel-boot", {
    accounts: S.accounts,
    counts: S.counts,
    res: { ...res, convs: (res.convs || []).slice(0, 40) },
  });
}
export const saveBootSoon = debounce(saveBoot, 1000);

// The start-up cache, when it parses and has `res` and an `accounts` array.
export function readBoot() {
  const boot = readJson("tovrel-boot");
  if (!boot || typeof boot !== "object" || !boot.res || typeof boot.res !== "object" || !Array.isArray(boot.accounts))
    return null;
  return boot;
}

export function useBoot(boot) {
  S.accounts = boot.accounts;
  if (boot.counts && typeof boot.counts === "object") S.counts = { unread: {}, ...boot.counts };
  setList(boot.res);
  S.isGlobal = false;
}

function loadCounts() {
  const filter = S.accFilter;
  invoke("get_counts", { account: filter }).then(
    (counts) => {
      S.counts = { unread: {}, ...counts };
      renderSide();
      if (filter === null) saveBootSoon();
    },
    () => {},
  );
}

// Whether the newest list answer is the very answer the cache held for its key before it came
// (the same rows, counts and flags): a view that drew the cached answer at once then has
// nothing to draw again.
let repeated = false;
export const listRepeated = () => repeated;

const sameAnswer = (a, b) => a !== undefined && JSON.stringify(a) === JSON.stringify(b);

// The list key of the current view, filter and search text, and the arguments of
// list_conversations for it (the first page again for a key that is not the current one).
function listRequest() {
  const key = listKeyOf(S.view, S.accFilter, S.query);
  const shown = key !== S.listKey ? PAGE : S.shown;
  return { key, args: { view: S.view, account: S.accFilter, query: S.query, limit: shown } };
}

// A list request sent ahead of its loadList (at start-up, before the preferences and accounts
// are in): loadList(ahead) takes its answer when it asks for the very same list, and asks
// again otherwise. A failure is the loadList's to report.
export function listAhead() {
  const { args } = listRequest();
  const answer = invoke("list_conversations", args);
  answer.catch(() => {});
  return { args: JSON.stringify(args), answer };
}

// Loads the list of the current view, filter and search text; false when a newer request
// was started meanwhile (its answer is dropped). A failed command rejects.
export async function loadList(ahead) {
  const seq = ++S.listSeq;
  const { key, args } = listRequest();
  if (key !== S.listKey) {
    S.listKey = key;
    S.shown = PAGE;
  }
  loadCounts();
  const res = await (ahead && ahead.args === JSON.stringify(args) ? ahead.answer : invoke("list_conversations", args));
  if (seq !== S.listSeq) return false;
  repeated = sameAnswer(S.listCache.get(key), res || {});
  setList(res || {});
  S.listCache.set(key, res || {});
  if (key === BOOT_KEY) saveBootSoon();
  return true;
}

// `pending`: a get_accounts answer already asked for (the start-up's).
export async function loadAccounts(pending) {
  S.accounts = await (pending || invoke("get_accounts"));
}

// The folder lists of the expanded accounts; a failure keeps that account's list.
export async function loadFolders() {
  const ids = [...S.expanded].filter((id) => S.accounts.some((a) => a.id === id));
  await Promise.all(
    ids.map((id) =>
      invoke("get_folders", { account: id }).then(
        (list) => {
          S.folders[id] = Array.isArray(list) ? list : [];
        },
        () => {},
      ),
    ),
  );
}

// Loads the open row's conversation or outbox entry; an answer for a row that is no longer
// open is dropped.
export async function loadThread() {
  S.outboxView = null;
  const id = S.selId;
  if (isOutbox(id)) {
    S.thread = null;
    try {
      const entry = await invoke("get_outbox", { id: localNumber(id) });
      if (S.selId === id) S.outboxView = entry || null;
    } catch {
      // the entry counts as gone
    }
    return;
  }
  if (!id || isDraft(id)) {
    S.thread = null;
    return;
  }
  let thread = null;
  try {
    thread = await invoke("get_thread", { conv: id });
  } catch {
    thread = null;
  }
  if (S.selId === id) S.thread = thread || null;
}

export async function refreshAll(keepReader) {
  if (!(await loadList())) return;
  await loadFolders();
  renderSide();
  renderList();
  const open = S.selId;
  const threadShownInSearch = S.isGlobal && S.thread && S.thread.id === open;
  if (open && !isDraft(open) && !conv(open) && !S.comp && !threadShownInSearch) {
    S.selId = null;
    S.thread = null;
  }
  if (keepReader || S.comp) return;
  await loadThread();
  renderReader();
}

const messageKeys = (t) => (t ? t.messages.map((m) => m.id + "/" + m.messageId).join(",") : null);

async function mailChangedReload() {
  try {
    if (!(await loadList())) return;
  } catch {
    return;
  }
  await loadFolders();
  renderSide();
  renderList();
  if (S.comp) return;
  const open = S.selId;
  if (isOutbox(open)) {
    await loadThread();
    if (S.selId === open && !S.outboxView) S.selId = null;
    renderReader();
    return;
  }
  if (!open || isDraft(open)) return;
  const before = messageKeys(S.thread);
  await loadThread();
  if (S.selId !== open) return;
  if (!S.thread || messageKeys(S.thread) !== before) renderReader();
  else renderReaderTools();
}
export const onMailChanged = debounce(() => {
  mailChangedReload();
}, 350);
