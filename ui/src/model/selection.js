// The selection store: the open row, the ticked rows and the anchor of a range selection.
// Announces "open" and "ticks".
import { announce } from "./hub.js";

export const selection = {
  selId: null, // the open row's id
  sel: new Set(), // ticked ids
  anchorId: null,
};

export function setOpen(id, quiet = false) {
  if (selection.selId === id) return;
  selection.selId = id;
  if (!quiet) announce("open");
}

export function toggleTick(id) {
  if (selection.sel.has(id)) selection.sel.delete(id);
  else selection.sel.add(id);
  selection.anchorId = id;
  announce("ticks");
}

export function tick(ids) {
  for (const id of ids) selection.sel.add(id);
  announce("ticks");
}

export function untick(ids) {
  let changed = false;
  for (const id of ids) changed = selection.sel.delete(id) || changed;
  if (changed) announce("ticks");
}

export function clearTicks() {
  if (selection.sel.size === 0) return;
  selection.sel.clear();
  announce("ticks");
}

// Ticks of rows no longer in the list go (quietly: the list is being drawn).
export function keepTicks(ids) {
  for (const id of [...selection.sel]) if (!ids.has(id)) selection.sel.delete(id);
}
