// Markup blocks shared by several regions: the empty-state block (and dom.js's cssColor).
import { html } from "./dom.js";
import { ic } from "./icons.js";

// The empty state: the icon at 26 px in a tile (none when `icon` is empty), the title in
// bold, the text and optional buttons (markup).
export const empty = (icon, title, text, buttons, cls) => html`<div class="empty ${cls || ""}">
  ${icon ? html`<div class="etile">${ic(icon, 26)}</div>` : ""}
  <div class="etitle">${title}</div><div class="etext">${text}</div>
  ${buttons ? html`<div class="ebtns">${buttons}</div>` : ""}</div>`;

export { cssColor } from "./dom.js";
