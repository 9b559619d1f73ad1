// The list's logic over rows (no DOM): day groups, the drawn order, label chips, range
// selection and the account order after a drag.
import { dayGroup } from "./dates.js";
import { isLocal } from "./ids.js";

// The groups of the list: one untitled group for a search over all mail and for every view
// but the inbox; in the inbox the starred rows first, then the rest by day, the groups in the
// order their first row appears. `done` says the group offers "Mark all as done".
export function groupsOf(rows, { view, isGlobal }, nowMs) {
  if (isGlobal || view !== "inbox") return rows.length ? [{ title: "", rows, done: false }] : [];
  const groups = [];
  const starred = rows.filter((r) => r.pinned);
  if (starred.length) groups.push({ title: "Starred", rows: starred, done: false });
  const byTitle = new Map();
  for (const r of rows) {
    if (r.pinned) continue;
    const title = dayGroup(r.date, nowMs);
    let g = byTitle.get(title);
    if (!g) {
      g = { title, rows: [], done: true };
      byTitle.set(title, g);
      groups.push(g);
    }
    g.rows.push(r);
  }
  return groups;
}

export const flatOf = (groups) => groups.flatMap((g) => g.rows);

// The chips of a row: its labels but the folder in view, at most two by name, and the number
// of the rest.
export function labelChips(row, folderInView) {
  const labels = (row.labels || []).filter((l) => l.name !== folderInView);
  return { shown: labels.slice(0, 2).map((l) => l.display), more: Math.max(0, labels.length - 2) };
}

// The ids a Shift click adds: from `from` to `to` in drawn order, both included, local rows
// left out; null when `from` is not in the list (the click then acts as a plain one).
export function rangeIds(flatIds, from, to) {
  const a = flatIds.indexOf(from);
  const b = flatIds.indexOf(to);
  if (a < 0 || b < 0) return null;
  const [lo, hi] = a <= b ? [a, b] : [b, a];
  return flatIds.slice(lo, hi + 1).filter((id) => !isLocal(id));
}

// The account order after dropping `dragged` before (or, with `after`, behind) `target`.
export function reorderIds(ids, dragged, target, after) {
  const rest = ids.filter((id) => id !== dragged);
  const at = rest.indexOf(target);
  if (at < 0) return ids.slice();
  rest.splice(after ? at + 1 : at, 0, dragged);
  return rest;
}

// Where a dragged account lands for a pointer at `y`: before the first row whose vertical
// middle lies below the pointer, else after the last row. `middles` in sidebar order.
export function dropPlace(middles, y) {
  const at = middles.findIndex((m) => m > y);
  return at >= 0 ? { index: at, after: false } : { index: middles.length - 1, after: true };
}
