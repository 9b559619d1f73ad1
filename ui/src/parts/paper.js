// Dark adaptation of designed mail, changed in place: whether it applies to the open
// conversation (`adaptOn`), the adaptation button (`adaptBtn`, `adaptLabel`), the inversion
// mark inside one mail frame (`syncInv`), and `applyPaper`, which repaints every sheet, frame,
// composer and adaptation button without drawing the reader again (that would reload every
// frame and make the pane jump). The reader calls syncInv on each frame it mounts and
// applyPaper when the adaptation button flips; the preferences call applyPaper when the theme
// in force or darkMail changes. Reads S.thread.adapt and S.prefs.darkMail; owns nothing.
import { html } from "../base/dom.js";
import { ic } from "../base/icons.js";
import { S } from "../model/state.js";
import { hideTip } from "./tooltips.js";

export const darkTheme = () => document.documentElement.dataset.theme === "dark";

// The open conversation's own choice when it made one, else the preference.
export const adaptOn = () =>
  S.thread && typeof S.thread.adapt === "boolean" ? S.thread.adapt : S.prefs.darkMail === "adapt";

export const adaptLabel = () => (adaptOn() ? "Show original colours" : "Adapt to dark mode");

export function adaptBtn() {
  const on = adaptOn(),
    label = adaptLabel();
  return html`<button class="ibtn mcopy madapt only-dark${on ? " on" : ""}" data-act="adapt" aria-pressed="${String(on)}" title="${label}" aria-label="${label}">${ic("contrast", 16)}</button>`;
}

// Pictures inside an inverted sheet are inverted back (tovinv on the frame's root), except in
// a mail that is dark by itself, which is never inverted. A frame whose document cannot be
// reached yet is left alone: its set-up calls this again.
export function syncInv(frame) {
  try {
    const paper = frame.closest(".paper");
    const root = frame.contentDocument && frame.contentDocument.documentElement;
    if (!paper || !root) return;
    root.classList.toggle("tovinv", paper.classList.contains("inv") && !paper.classList.contains("isdark"));
  } catch {
    // the frame keeps its look until its next set-up
  }
}

export function applyPaper() {
  const inv = darkTheme() && adaptOn();
  for (const paper of document.querySelectorAll(".paper")) paper.classList.toggle("inv", inv);
  for (const frame of document.querySelectorAll("iframe.mframe")) syncInv(frame);
  for (const comp of document.querySelectorAll(".comp")) comp.classList.toggle("adapt", adaptOn());
  const on = adaptOn(),
    label = adaptLabel();
  for (const b of document.querySelectorAll(".madapt")) {
    b.classList.toggle("on", on);
    b.setAttribute("aria-pressed", String(on));
    b.setAttribute("aria-label", label);
    if (b.hasAttribute("title") || !b.dataset.tip) b.setAttribute("title", label);
    else b.dataset.tip = label;
  }
  hideTip();
}
