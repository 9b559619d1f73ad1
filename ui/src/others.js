// Entry points of the command buttons whose work belongs to other parts of the interface
// (emptying Trash). It does nothing until that work fills it in; the account dialog's entry
// is account.js's.

export { openAccount as openAccountDialog } from "./account.js";
export function emptyTrash() {}
