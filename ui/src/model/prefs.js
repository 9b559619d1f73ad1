// The preferences and settings store: the preferences as saved, whether the settings page is
// open and its tab, the last storage figures, the autostart flag and the stored templates.
// Announces "prefs", "page" (the settings page opened or closed), "settings" and "templates".
import { announce } from "./hub.js";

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

export const prefs = {
  prefs: { ...PREF_DEFAULTS },
  insettings: false,
  setTab: "accounts",
  storage: null, // the last storage_info / free_space answer
  autostart: false,
  templates: [],
};

export function mergePrefs(answer) {
  prefs.prefs = {
    ...PREF_DEFAULTS,
    ...(answer && typeof answer === "object" && !Array.isArray(answer) ? answer : {}),
  };
  announce("prefs");
}

export function setPrefs(fields) {
  Object.assign(prefs.prefs, fields);
  announce("prefs");
}

export function setInSettings(on) {
  prefs.insettings = on;
  announce("page");
}

export function setTab(tab) {
  prefs.setTab = tab;
  announce("settings");
}

export function setStorage(info) {
  if (info && typeof info === "object") prefs.storage = info;
  announce("settings");
}

export function setAutostart(on) {
  prefs.autostart = on;
  announce("settings");
}

export function setTemplates(list) {
  prefs.templates = Array.isArray(list) ? list : [];
  announce("templates");
}
