// Entry points of the command buttons whose work belongs to other parts of the interface:
// the account dialog (account.js) and emptying Trash (actions.js).

export { openAccount as openAccountDialog } from "./account.js";
export { emptyTrash } from "./actions.js";
