// Applying the preferences to the page: the theme in force on the root (following the
// system's dark setting while the theme is "system"), the theme button's icon, the splash
// theme of the next start (tovrel-theme), the list density on the frame, the open mails
// repainted when the theme in force changed; saving them whole (a failed save is toasted).
// Owns S.prefs. Commands: set_prefs.
import { invoke } from "./bridge.js";
import { $, setHtml } from "./dom.js";
import { ic } from "./icons.js";
import { PREF_DEFAULTS, S, themeOf } from "./state.js";
import { writeText } from "./storage.js";
import { errText } from "./dom.js";
import { toast } from "./modal.js";
import { applyPaper } from "./paper.js";
import { renderSettings } from "./settings.js";

const systemDark = () => !!(globalThis.matchMedia && matchMedia("(prefers-color-scheme: dark)").matches);

export function mergePrefs(answer) {
  S.prefs = { ...PREF_DEFAULTS, ...(answer && typeof answer === "object" && !Array.isArray(answer) ? answer : {}) };
}

export function applyPrefs(save = true) {
  const theme = themeOf(S.prefs.theme, systemDark());
  const changed = document.documentElement.dataset.theme !== theme;
  document.documentElement.dataset.theme = theme;
  setHtml($("#themeBtn"), ic(theme === "dark" ? "sun" : "moon", 18));
  writeText("tovrel-theme", String(S.prefs.theme));
  $("#frame").dataset.density = S.prefs.density === "compact" ? "compact" : "comfortable";
  if (changed && S.thread) applyPaper();
  if (!save) return Promise.resolve(true);
  // A failed save is told: the page shows the new value, the store still holds the old one.
  return invoke("set_prefs", { prefs: S.prefs }).then(
    () => true,
    (e) => {
      toast(errText(e));
      return false;
    },
  );
}

export function toggleTheme() {
  S.prefs.theme = document.documentElement.dataset.theme === "dark" ? "light" : "dark";
  applyPrefs(true);
  if (S.insettings) renderSettings();
}

export function followSystemTheme() {
  if (!globalThis.matchMedia) return;
  matchMedia("(prefers-color-scheme: dark)").addEventListener("change", () => {
    if (S.prefs.theme === "system") applyPrefs(false);
  });
}
