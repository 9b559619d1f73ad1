// Entry points of the command buttons whose work belongs to other parts of the interface
// (the account dialog, emptying Trash, the problem report, What's new, installing an
// update). They do nothing until that work fills them in.

export function openAccountDialog(id) {}
export function emptyTrash() {}
export function reportProblem() {}
export function showNews(version) {}
export function installUpdate() {}
