// The settings page: opened over the list and reader, closed by its back button, Esc, a view
// or account choice, typing a search or a notification click. This first form shows the page
// with its header only; the tabs and their rows belong to the settings work, which fills
// renderSettings. Owns S.insettings.
import { $, html, setHtml } from "./dom.js";
import { ic } from "./icons.js";
import { S } from "./state.js";
import { closeAll } from "./modal.js";
import { renderSide } from "./sidebar.js";
import { renderReader } from "./reader.js";

export function renderSettings() {
  setHtml($("#setview"), html`<div class="shead"><button class="ibtn" data-setback title="Back to mail (Esc)">${ic("back", 20)}</button><h2>Settings</h2></div>`);
}

export function openSettings() {
  closeAll();
  S.insettings = true;
  $("#split").hidden = true;
  $("#setview").hidden = false;
  renderSettings();
  renderSide();
}

export function closeSettings() {
  if (!S.insettings) return;
  S.insettings = false;
  $("#setview").hidden = true;
  $("#split").hidden = false;
  renderSide();
  renderReader();
}

export function wireSettings() {
  $("#setview").addEventListener("click", (e) => {
    if (e.target.closest("[data-setback]")) closeSettings();
  });
}
