// The composer store: the open composer's record (what the form holds once collected, its
// draft id, its attachments). Announces "composer" when a composer opens or closes; what the
// user types stays in the drawn form until the composer collects it.
import { announce } from "./hub.js";
import { isDraft } from "../base/ids.js";

export const composer = { comp: null };

// `quiet`: the pane keeps its drawing until the next change draws it (the row or view that
// replaces the composer).
export function setComp(c, quiet = false) {
  composer.comp = c || null;
  if (!quiet) announce("composer");
}

// Fields of the composer's record, written by the composer (the collected form, the draft id
// a save answered); no drawing follows.
export function updateComp(c, fields) {
  Object.assign(c, fields);
}

export function addAttachments(c, files) {
  c.attachments.push(...files);
}

export function removeAttachment(c, i) {
  c.attachments.splice(i, 1);
}

// Whether the composer fills the reading pane (else it sits under the open conversation).
// `narrow` is asked last: reading the layout makes the browser lay the page out at once.
export const composerFills = (narrow, openThread, selId) =>
  !!composer.comp && (composer.comp.mode === "new" || !openThread || isDraft(selId) || narrow());
