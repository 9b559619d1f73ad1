// The status store: each account's sync status (get_status and the status event), the update
// state, the running version and the release notes. Announces "status" and "update".
import { announce } from "./hub.js";

export const status = {
  info: { accounts: [], pendingOps: 0, outbox: 0 },
  upd: { state: "idle", ready: null },
  appVersion: "",
  news: [],
};

export function setStatusInfo(info) {
  if (info && Array.isArray(info.accounts)) status.info = info;
  announce("status");
}

// The status event: that account's entry replaced (appended when new).
export function putAccountStatus(s) {
  const list = status.info.accounts;
  const at = list.findIndex((x) => x.acc === s.acc);
  if (at >= 0) list[at] = s;
  else list.push(s);
  announce("status");
}

// A refresh asked for: the accounts that were in order show that they check for mail.
export function markChecking() {
  for (const s of status.info.accounts) {
    if (s.state === "ok") Object.assign(s, { state: "syncing", message: "Checking for new mail…" });
  }
  announce("status");
}

export function setUpdate(u) {
  if (u && typeof u === "object") status.upd = u;
  announce("update");
}

export function setAppVersion(v) {
  status.appVersion = String(v);
  announce("update");
}

export function setNews(list) {
  status.news = Array.isArray(list) ? list : [];
  announce("update");
}
