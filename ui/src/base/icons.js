// The interface's icons: Lucide drawings under short keys (icon_names.js), drawn by `ic`, and
// the product mark. `ic` gives an inline SVG element of the icon's size that holds no drawing
// of its own: the drawings live in the style sheet, one mask class per key (build.mjs), and
// the element is painted in the current text colour through its key's mask. A list of a
// hundred rows so carries no drawing elements to parse, style and lay out, one per stroke.
import { html, raw } from "./dom.js";
import { ICON_NAMES } from "./icon_names.js";

export function ic(key, size = 16) {
  const known = key === "dot" || Object.prototype.hasOwnProperty.call(ICON_NAMES, key);
  const n = Number(size) > 0 ? Number(size) : 16;
  return raw(`<svg class="ic${known ? " i-" + key : ""}" width="${n}" height="${n}" aria-hidden="true"></svg>`);
}

// The envelope of the product mark; its flap is stroked with the gradient `au`.
const ENVELOPE =
  '<rect x="8" y="13" width="36" height="26" rx="4" fill="none" stroke="currentColor" stroke-width="2.4"/>' +
  '<path d="M10 16l16 12 16-12" fill="none" stroke="url(#au)" stroke-width="2.6" stroke-linecap="round" stroke-linejoin="round"/>';

// The mark without its tile: the envelope in the text colour at 55 % opacity.
export const markPlain = (size) =>
  raw(
    `<svg class="markplain" width="${size}" height="${size}" viewBox="0 0 52 52" aria-hidden="true">` +
      `<g opacity=".55">${ENVELOPE}</g></svg>`,
  );

// The mark on its dark tile, as the splash and the sidebar show it.
export const markTile = (size) =>
  raw(
    `<svg class="mark" width="${size}" height="${size}" viewBox="0 0 52 52" aria-hidden="true">` +
      `<rect width="52" height="52" rx="12" fill="#0e1117"/><g color="#e8eaed">${ENVELOPE}</g></svg>`,
  );

// The word mark: the first three letters upright, the last three in the gradient.
export const wordMark = () => html`<span class="word">tov<i>rel</i></span>`;
