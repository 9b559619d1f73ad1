// The preferences applied to the page, on "prefs": the theme in force on the root (following
// the system's dark setting while the theme is "system"), the theme button's icon, the splash
// theme of the next start (tovrel-theme), the list density on the frame, the open mails
// repainted when the theme in force changed. Also the theme toggle (D and the top bar's
// button), which runs savePrefs.
import { $, setHtml } from "../base/dom.js";
import { ic } from "../base/icons.js";
import { writeText } from "../base/storage.js";
import { run } from "../base/commands.js";
import { S, themeOf } from "../model/state.js";
import { announce, drawn } from "../model/hub.js";
import { setPrefs } from "../model/prefs.js";
import { applyPaper } from "../parts/paper.js";

const systemDark = () => !!(globalThis.matchMedia && matchMedia("(prefers-color-scheme: dark)").matches);

export function renderTheme() {
  const theme = themeOf(S.prefs.theme, systemDark());
  const changed = document.documentElement.dataset.theme !== theme;
  document.documentElement.dataset.theme = theme;
  setHtml($("#themeBtn"), ic(theme === "dark" ? "sun" : "moon", 18));
  writeText("tovrel-theme", String(S.prefs.theme));
  $("#frame").dataset.density = S.prefs.density === "compact" ? "compact" : "comfortable";
  if (changed && S.thread) applyPaper();
}

export function toggleTheme() {
  setPrefs({ theme: document.documentElement.dataset.theme === "dark" ? "light" : "dark" });
  run("savePrefs");
}

export function followSystemTheme() {
  if (!globalThis.matchMedia) return;
  matchMedia("(prefers-color-scheme: dark)").addEventListener(
    "change",
    drawn(() => {
      if (S.prefs.theme === "system") announce("prefs");
    }),
  );
}
