// Loading and reloading what the page shows, into the stores: the list (numbered requests,
// only the newest answer kept), the counts beside it, the folder lists of expanded accounts,
// the open item, the full refresh, the mail-changed reload and the start-up cache
// `tovrel-boot`. Never touches the DOM: the stores announce what changed.
// Commands: list_conversations, get_counts, get_folders, get_thread, get_outbox, get_accounts,
// list_templates, get_status.
import { invoke } from "../base/bridge.js";
import { debounce } from "../base/clock.js";
import { BOOT_KEY, isDraft, isOutbox, localNumber } from "../base/ids.js";
import { S, conv } from "../model/state.js";
import { readJson, writeJson } from "../base/storage.js";
import { setAccounts, setFolders } from "../model/accounts.js";
import { PAGE, cacheAnswer, currentKey, list, setCounts, setRows, startRequest } from "../model/list.js";
import { setOpen } from "../model/selection.js";
import { clearThread, setOutbox, setThread } from "../model/thread.js";
import { setTemplates } from "../model/prefs.js";
import { setStatusInfo } from "../model/status.js";

// Draws the cached answer of the current list key at once, when there is one.
export function showCachedList() {
  const cached = S.listCache.get(currentKey());
  if (!cached) return false;
  setRows(cached);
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
  setAccounts(boot.accounts);
  if (boot.counts && typeof boot.counts === "object") setCounts(boot.counts);
  setRows(boot.res, false);
}

export function loadCounts() {
  const filter = S.accFilter;
  invoke("get_counts", { account: filter }).then(
    (answer) => {
      setCounts(answer);
      if (filter === null) saveBootSoon();
    },
    () => {},
  );
}

const sameAnswer = (a, b) => a !== undefined && JSON.stringify(a) === JSON.stringify(b);

// The arguments of list_conversations for the current view, filter and search text (the
// first page again for a key that is not the current one).
function listArgs() {
  const shown = currentKey() !== S.listKey ? PAGE : S.shown;
  return { view: S.view, account: S.accFilter, query: S.query, limit: shown };
}

// A list request sent ahead of its loadList (at start-up, before the preferences and accounts
// are in): loadList(ahead) takes its answer when it asks for the very same list, and asks
// again otherwise. A failure is the loadList's to report.
export function listAhead() {
  const args = listArgs();
  const answer = invoke("list_conversations", args);
  answer.catch(() => {});
  return { args: JSON.stringify(args), answer };
}

// Loads the list of the current view, filter and search text; false when a newer request
// was started meanwhile (its answer is dropped). A failed command rejects. An answer that is
// the very one the cache held for its key, while the rows shown are that cached answer's,
// changes nothing and is not announced: drawing it again would only replace the list by its
// copy. The list is asked for before the counts: the back end reads both through its one
// reader connection, one after the other, and the page waits for the list.
export async function loadList(ahead) {
  const key = currentKey();
  const args = listArgs();
  const seq = startRequest();
  const answer = ahead && ahead.args === JSON.stringify(args) ? ahead.answer : invoke("list_conversations", args);
  loadCounts();
  const res = (await answer) || {};
  if (seq !== S.listSeq) return false;
  const cached = S.listCache.get(key);
  const shownAlready = sameAnswer(cached, res) && cached.convs === list.convs;
  if (!shownAlready) setRows(res);
  cacheAnswer(key, res);
  if (key === BOOT_KEY) saveBootSoon();
  return true;
}

// `pending`: a get_accounts answer already asked for (the start-up's).
export async function loadAccounts(pending) {
  setAccounts(await (pending || invoke("get_accounts")));
}

// The folder lists of the expanded accounts; a failure keeps that account's list.
export async function loadFolders() {
  const ids = [...S.expanded].filter((id) => S.accounts.some((a) => a.id === id));
  await Promise.all(
    ids.map((id) =>
      invoke("get_folders", { account: id }).then(
        (answer) => setFolders(id, answer),
        () => {},
      ),
    ),
  );
}

// The open row's conversation (null when it cannot be had).
async function fetchThread(id) {
  try {
    return (await invoke("get_thread", { conv: id })) || null;
  } catch {
    return null;
  }
}

// Loads the open row's conversation or outbox entry; an answer for a row that is no longer
// open is dropped. `fresh`: the row was just opened (its last message shows open).
export async function loadThread(fresh = false) {
  const id = S.selId;
  if (isOutbox(id)) {
    setThread(null, null);
    setOutbox(null, true);
    try {
      const entry = await invoke("get_outbox", { id: localNumber(id) });
      if (S.selId === id) setOutbox(entry);
    } catch {
      if (S.selId === id) setOutbox(null); // the entry counts as gone
    }
    return;
  }
  setOutbox(null, true);
  if (!id || isDraft(id)) {
    setThread(null);
    return;
  }
  const t = await fetchThread(id);
  if (S.selId === id) setThread(t, "thread", fresh);
}

export async function refreshAll(keepReader) {
  if (!(await loadList())) return;
  await loadFolders();
  const open = S.selId;
  const threadShownInSearch = S.isGlobal && S.thread && S.thread.id === open;
  if (open && !isDraft(open) && !conv(open) && !S.comp && !threadShownInSearch) {
    // The pane keeps its drawing until it is drawn next.
    setOpen(null, true);
    clearThread(true);
  }
  if (keepReader || S.comp) return;
  await loadThread();
}

const messageKeys = (t) => (t ? t.messages.map((m) => m.id + "/" + m.messageId).join(",") : null);

async function mailChangedReload() {
  try {
    if (!(await loadList())) return;
  } catch {
    return;
  }
  await loadFolders();
  if (S.comp) return;
  const open = S.selId;
  if (isOutbox(open)) {
    await loadThread();
    if (S.selId === open && !S.outboxView) setOpen(null);
    return;
  }
  if (!open || isDraft(open)) return;
  const before = messageKeys(S.thread);
  const t = await fetchThread(open);
  if (S.selId !== open) return;
  setThread(t, t && messageKeys(t) === before ? "tools" : "thread");
}
export const onMailChanged = debounce(() => {
  mailChangedReload();
}, 350);

export async function loadTemplates() {
  try {
    setTemplates(await invoke("list_templates"));
  } catch {
    setTemplates([]);
  }
}

// The sync status of every account; false when the back end could not answer.
export async function loadStatus() {
  try {
    setStatusInfo(await invoke("get_status"));
    return true;
  } catch {
    return false;
  }
}
