// The interface's icons: Lucide drawings under short keys (icon_names.js; the bodies are
// carried into the bundle at build time), drawn as inline SVG by `ic`, and the product mark.
import bodies from "virtual:icon-bodies";
import { html, raw } from "./dom.js";

const DOT = '<circle cx="12" cy="12" r="9"/><circle cx="12" cy="12" r="5" fill="currentColor" stroke="none"/>';

export function ic(key, size = 16) {
  const body = key === "dot" ? DOT : bodies[key] || "";
  return raw(
    `<svg class="ic" width="${size}" height="${size}" viewBox="0 0 24 24" fill="none" stroke="currentColor"` +
      ` stroke-width="1.75" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${body}</svg>`,
  );
}

// The envelope of the product mark; its flap is stroked with the gradient `au`.
const ENVELOPE =
  '<rect x="8" y="13" width="36" height="26" rx="4" fill="none" stroke="currentColor" stroke-width="2.4"/>' +
  '<path d="M10 16l16 12 16-12" fill="none" stroke="url(#au)" stroke-width="2.6" stroke-linecap="round" stroke-linejoin="round"/>';

// The mark without its tile: the envelope in the text colour at 55 % opacity.
export const markPlain = (size) =>
  raw(`<svg class="markplain" width="${size}" height="${size}" viewBox="0 0 52 52" aria-hidden="true">` +
    `<g opacity=".55">${ENVELOPE}</g></svg>`);

// The mark on its dark tile, as the splash and the sidebar show it.
export const markTile = (size) =>
  raw(`<svg class="mark" width="${size}" height="${size}" viewBox="0 0 52 52" aria-hidden="true">` +
    `<rect width="52" height="52" rx="12" fill="#0e1117"/><g color="#e8eaed">${ENVELOPE}</g></svg>`);

// The word mark: the first three letters upright, the last three in the gradient.
export const wordMark = () => html`<span class="word">tov<i>rel</i></span>`;
