// The composer's entry points as the shell, the list and the keys call them. The composer's
// own work fills these in; until then no composer opens (S.comp stays null).

export function compose() {}

// Continues the draft of a "d:" row.
export function openDraft(id) {}

// A view change saves and closes a reply or forward being written.
export function closeComposerForViewChange() {}

// The window's file drags (drag-enter, drag-leave, drag-drop with { paths }).
export const fileDrag = {
  enter() {},
  leave() {},
  drop(paths) {},
};

// The To field's address suggestions (Esc hides them before anything else).
export const suggestionsOpen = () => false;
export function hideSuggestions() {}

// Whether the keyboard focus is in the composer's message body, where Ctrl+K opens the
// link field instead of the search.
export const inComposerBody = () => false;
export function openLinkField() {}
