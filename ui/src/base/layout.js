// The three layouts by the frame's width, and the limits of the two pane handles (no DOM).
// The style sheet switches at the same widths with container queries on the frame.

import { frameWidth } from "./clock.js";

export const NARROW_MAX = 760; // 760 px and below: one column with a drawer
export const RAIL_MAX = 1100; // 761 to 1100 px: icon rail; above: three panes

export function layoutOf(width) {
  if (width <= NARROW_MAX) return "narrow";
  if (width <= RAIL_MAX) return "rail";
  return "wide";
}

export const SIDE_MIN = 190;
export const SIDE_MAX = 360;
export const LIST_MIN = 300;
export const READER_KEEP = 380;

// The sidebar's width for a pointer `x` px right of the frame's left edge.
export const sideWidth = (x) => Math.round(Math.min(SIDE_MAX, Math.max(SIDE_MIN, x)));

// The list's width for a pointer `x` px right of the list's left edge, where the frame's right
// edge lies `room` px right of that edge: the reader keeps 380 px, the list at least 300 px,
// and the lower limit wins when the two meet.
export const listWidth = (x, room) => Math.round(Math.max(LIST_MIN, Math.min(x, room - READER_KEEP)));

// A stored widths object as the page trusts it: whole numbers only.
export function cleanWidths(value) {
  const out = {};
  if (value && typeof value === "object") {
    for (const k of ["side", "list"]) if (Number.isFinite(value[k])) out[k] = Math.round(value[k]);
  }
  return out;
}

// Whether the page is in its narrow layout now.
export const isNarrow = () => layoutOf(frameWidth()) === "narrow";
