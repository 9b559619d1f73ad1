// The accounts store: the accounts in sidebar order, the sign-in providers offered, the folder
// lists of expanded accounts and which accounts are expanded (kept under mail-expanded).
// Announces "accounts", "oauth" and "folders".
import { announce } from "./hub.js";
import { readJson, writeJson } from "../base/storage.js";

export const accounts = {
  list: [],
  oauth: {},
  folders: {}, // per account id its get_folders answer
  expanded: new Set(), // account ids whose folder tree is open
};

// An answer that holds the very accounts shown (the start-up's, after the boot cache's)
// changes nothing and announces nothing.
export function setAccounts(list) {
  const next = Array.isArray(list) ? list : [];
  if (JSON.stringify(next) === JSON.stringify(accounts.list)) return;
  accounts.list = next;
  announce("accounts");
}

// The account dialog reads the providers when it opens; no view draws them.
export function setOauth(answer) {
  accounts.oauth = answer && typeof answer === "object" ? answer : {};
  announce("oauth");
}

export function setFolders(id, list) {
  accounts.folders[id] = Array.isArray(list) ? list : [];
  announce("folders");
}

export function loadExpanded() {
  const stored = readJson("mail-expanded");
  accounts.expanded = new Set(Array.isArray(stored) ? stored.filter(Number.isInteger) : []);
}

export function toggleExpanded(id) {
  if (accounts.expanded.has(id)) accounts.expanded.delete(id);
  else accounts.expanded.add(id);
  writeJson("mail-expanded", [...accounts.expanded]);
  announce("folders");
}

const STANDBY = { id: 0, name: "", email: "", color: "#64748b", sig: "" };

// The account with that id, else the first account, else a stand-by record.
export const acc = (id) => accounts.list.find((a) => a.id === id) || accounts.list[0] || STANDBY;
