// The accounts store: the accounts in sidebar order, the sign-in providers offered, the folder
// lists of expanded accounts and which accounts are expanded (kept under mail-expanded).
// Announces "accounts" and "folders".
import { announce } from "./hub.js";
import { readJson, writeJson } from "../base/storage.js";

export const accounts = {
  list: [],
  oauth: {},
  folders: {}, // per account id its get_folders answer
  expanded: new Set(), // account ids whose folder tree is open
};

export function setAccounts(list) {
  accounts.list = Array.isArray(list) ? list : [];
  announce("accounts");
}

export function setOauth(answer) {
  accounts.oauth = answer && typeof answer === "object" ? answer : {};
  announce("accounts");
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
