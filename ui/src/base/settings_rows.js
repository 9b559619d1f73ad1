// The settings page's texts and values that need no DOM: the tabs, the segmented controls'
// values, the base version, the size format, the Accounts tab's status words and the import
// toast, What's new's offer and the problem report's lines. Tested in node.
import { fmtCount } from "./dom.js";

export const TABS = [
  ["accounts", "Accounts"],
  ["appearance", "Appearance"],
  ["mail", "Mail"],
  ["templates", "Templates"],
  ["notifications", "Notifications"],
  ["storage", "Storage"],
  ["backup", "Backup"],
  ["about", "About"],
];
export const tabOf = (t) => (TABS.some(([k]) => k === t) ? t : "accounts");

// A segmented control's button value (as its data attribute holds it) turned into the
// preference's value: the undo delays as numbers, "true" and "false" as booleans.
export function prefValue(key, text) {
  if (key === "undo") return Number(text);
  if (text === "true") return true;
  if (text === "false") return false;
  return text;
}

export const baseVersion = (v) => String(v || "").split("-")[0];

// The Accounts tab's status word for an account's SyncStatus (or none), and whether it is
// marked as trouble.
export function accountState(status) {
  const state = status && status.state;
  if (state === "error") return { text: "Sign in again", trouble: true };
  if (state === "offline") return { text: "Cannot connect", trouble: true };
  if (state === "ok") return { text: "Connected", trouble: false };
  return { text: "Connecting…", trouble: false };
}

const count = (n, one, many) => fmtCount(n) + " " + (n === 1 ? one : many);

export function importedText(r) {
  const added = Number(r.added) || 0,
    t = Number(r.templates) || 0,
    s = Number(r.skipped) || 0;
  let text = count(added, "account", "accounts");
  if (t > 0) text += " and " + count(t, "template", "templates");
  text += " imported";
  if (s > 0) text += ", " + fmtCount(s) + " already present";
  return text + ".";
}

export const NEWS_DAYS = 7;
const DAY = 86400000;

// Whether the status bar offers the notes of the running version.
export function newsPending(prefs, appVersion, accounts, news, now) {
  const v = baseVersion(appVersion);
  if (!v || v === prefs.seenVersion || accounts.length === 0) return false;
  if (!news.some((r) => r && r.version === v)) return false;
  if (prefs.newsFor === v && now - Number(prefs.newsSince || 0) > NEWS_DAYS * DAY) return false;
  return true;
}

// The operating system named in a user agent, or "".
export function systemOf(ua) {
  const m = /Windows NT [\d.]+|Android [\d.]+|Mac OS X [\d_]+|Linux/.exec(String(ua || ""));
  return m ? m[0] : "";
}

// The problem report's detail lines.
export function reportLines(info, accounts, version, system, oauthNames) {
  const lines = ["Tovrel " + version + (system ? " on " + system : ""), "Accounts:"];
  for (const a of accounts) {
    const st = (info.accounts || []).find((s) => s.acc === a.id);
    const how = oauthNames[a.auth] ? ", sign-in with " + oauthNames[a.auth] : ", password";
    const state = st ? st.state + (st.state !== "ok" && st.message ? " (" + st.message + ")" : "") : "unknown";
    lines.push("• " + a.provider + how + ": " + state);
  }
  const waiting = (info.pendingOps || 0) + (info.outbox || 0);
  if (waiting > 0) lines.push("Waiting to sync or send: " + waiting);
  lines.push(
    "The attached tovrel-log.txt shows what Tovrel did recently (sync times, errors; no mail content, addresses replaced). Remove it if you prefer.",
  );
  return lines;
}
