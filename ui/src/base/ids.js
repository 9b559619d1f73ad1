// Ids and keys of the page (no DOM): local rows ("d:" drafts, "o:" outbox messages), folder
// view keys ("f:" + account id + ":" + server folder name) and list keys.

export const isDraft = (id) => typeof id === "string" && id.startsWith("d:");
export const isOutbox = (id) => typeof id === "string" && id.startsWith("o:");
export const isLocal = (id) => isDraft(id) || isOutbox(id);
export const localNumber = (id) => Number(String(id).slice(2));

// { acc, folder } of a folder view key, or null; the folder name may hold colons itself.
export function folderOf(key) {
  const m = /^f:(\d+):([\s\S]*)$/.exec(String(key || ""));
  return m ? { acc: Number(m[1]), folder: m[2] } : null;
}
export const folderKey = (acc, folder) => "f:" + acc + ":" + folder;

// view|filter|query, the filter as "null" when there is none: "inbox|null|".
export const listKeyOf = (view, accFilter, query) =>
  [view, accFilter === null || accFilter === undefined ? "null" : accFilter, query].join("|");
export const BOOT_KEY = listKeyOf("inbox", null, "");
