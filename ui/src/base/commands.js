// The page's one command registry. The app defines every command once, by name; the keys, the
// menus, the toolbars and the buttons run them by that name, so no part of the page needs the
// module that does the work. A command is a function, or { one, many } for the conversation
// commands: `one(id, button)` on the open or pointed row, `many(ids, count, anchor)` on the
// ticked rows or the context menu's, with `count` the words their toasts start with.
const table = new Map();

export function defineCommands(defs) {
  for (const [name, def] of Object.entries(defs)) {
    if (table.has(name)) throw new Error("command defined twice: " + name);
    table.set(name, def);
  }
}

export const hasCommand = (name) => table.has(name);

// Runs a page command with its arguments.
export function run(name, ...args) {
  const def = table.get(name);
  if (typeof def !== "function") return undefined;
  return def(...args);
}

// Runs a conversation command on one row.
export function runOn(name, id, button = null) {
  const def = table.get(name);
  if (def && typeof def.one === "function") return def.one(id, button);
  return undefined;
}

// Runs a conversation command on several rows; false when it has no form for several rows.
export function runOnMany(name, ids, count, anchor = null) {
  const def = table.get(name);
  if (!def || typeof def.many !== "function") return false;
  def.many(ids, count, anchor);
  return true;
}
