// The keyboard's rules (no DOM): which step of the Esc chain applies, which shortcut a key
// press runs, and the rows of the keyboard overview.

// The first step of the Esc chain that applies.
export function escStep(c) {
  if (c.askOpen) return "ask";
  if (c.suggestOpen) return "suggest";
  if (c.anyOpen) return "close";
  if (c.inSearch && c.query !== "") return "clearSearch";
  if (c.typing) return "blur";
  if (c.ticked) return "untick";
  if (c.insettings) return "closeSettings";
  return "back";
}

const IN_SETTINGS = new Set(["d", "?", "c", "/"]);
const not = (state, ...states) => !states.includes(state);

// The shortcut of a key press: { cmd, name?, bulk?, take } or null. `c` describes the page:
// typing, mods (Ctrl, Cmd or Alt held), anyOpen, insettings, hasRows, open (a row is open),
// state (of the open item), ticked, trashView (Trash, not a search over all mail).
export function keyCommand(key, c) {
  if (c.typing || c.mods || c.anyOpen) return null;
  const k = key === "Delete" ? "#" : key.length === 1 ? key.toLowerCase() : null;
  if (!k) return null;
  if (c.insettings && !IN_SETTINGS.has(k)) return null;
  const act = (name, take = false) => ({ cmd: "act", name, bulk: false, take });
  const s = c.state;
  const open = c.open;
  switch (k) {
    case "j":
      return c.hasRows ? { cmd: "next" } : null;
    case "k":
      return c.hasRows ? { cmd: "prev" } : null;
    case "x":
      return { cmd: "tick" };
    case "e":
      if (c.ticked) return { cmd: "act", name: "done", bulk: true };
      if (open && s !== "draft") return act(["done", "spam", "sent", "trash"].includes(s) ? "restore" : "done");
      return null;
    case "h":
      return open && not(s, "spam", "done", "draft", "sent", "trash") ? act("snooze") : null;
    case "s":
      return open && not(s, "spam", "draft", "trash") ? act("pin") : null;
    case "#":
      if (c.ticked) return { cmd: "act", name: c.trashView ? "purge" : "trash", bulk: true };
      if (open && s !== "draft") return act(s === "trash" ? "purge" : "trash");
      return null;
    case "u":
      return open && s !== "draft" ? act("unread") : null;
    case "r":
      return open && s !== "draft" ? act("reply", true) : null;
    case "a":
      return open && s !== "draft" ? act("replyall", true) : null;
    case "l":
      return open && not(s, "draft", "spam", "trash") ? act("label", true) : null;
    case "f":
      return open && s !== "draft" ? act("fwd", true) : null;
    case "!":
      return open && not(s, "spam", "draft", "trash") ? act("spam") : null;
    case "c":
      return { cmd: "compose", take: true };
    case "g":
      return { cmd: "refresh" };
    case "z":
      return { cmd: "undo" };
    case "d":
      return { cmd: "theme" };
    case "/":
      return { cmd: "search", take: true };
    case "?":
      return { cmd: "keys" };
  }
  return null;
}

// The overview's rows: a description and its keys; a key written { t } is a plain word.
export const OVERVIEW = [
  ["Mark as done (archive)", ["E"]],
  ["Search", ["Ctrl", "K", { t: "or" }, "/"]],
  ["Snooze", ["H"]],
  ["Next / previous", ["J", "K"]],
  ["Star / unstar", ["S"]],
  ["Compose", ["C"]],
  ["Reply", ["R"]],
  ["Reply all", ["A"]],
  ["Forward", ["F"]],
  ["Mark as spam", ["!"]],
  ["Delete", ["#"]],
  ["Mark unread", ["U"]],
  ["Send message", ["Ctrl", "↵"]],
  ["Undo last action", ["Z"]],
  ["Toggle light / dark", ["D"]],
  ["Select conversation", ["X"]],
  ["Select a range", ["Shift", { t: "click" }]],
  ["Check for new mail", ["G"]],
  ["Close / back", ["Esc"]],
  ["This overview", ["?"]],
];
