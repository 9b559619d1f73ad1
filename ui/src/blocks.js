// Markup blocks shared by several regions: the empty-state block and CSS-safe colours.
import { html } from "./dom.js";
import { ic } from "./icons.js";

// The empty state: the icon at 26 px in a tile (none when `icon` is empty), the title in
// bold, the text and optional buttons (markup).
export const empty = (icon, title, text, buttons, cls) => html`<div class="empty ${cls || ""}">
  ${icon ? html`<div class="etile">${ic(icon, 26)}</div>` : ""}
  <div class="etitle">${title}</div><div class="etext">${text}</div>
  ${buttons ? html`<div class="ebtns">${buttons}</div>` : ""}</div>`;

// An account colour as it may stand in a style attribute; anything but a hex colour gives the
// stand-by grey, so a stored value can never add rules of its own.
export const cssColor = (c) => (/^#[0-9a-fA-F]{3,8}$/.test(String(c || "")) ? c : "#64748b");
