// The layout store: the pane widths the user dragged (kept under mail-widths). Announces
// "layout".
import { announce } from "./hub.js";
import { readJson, writeJson } from "../base/storage.js";
import { cleanWidths } from "../base/layout.js";

export const layout = { W: {} };

export function loadWidths() {
  layout.W = cleanWidths(readJson("mail-widths"));
}

// `px` undefined forgets the width; `keep` stores the widths.
export function setWidth(key, px, keep = false) {
  if (px === undefined) delete layout.W[key];
  else layout.W[key] = px;
  if (keep) writeJson("mail-widths", layout.W);
  announce("layout");
}

export const keepWidths = () => writeJson("mail-widths", layout.W);
