// The list's groups, chips, ranges and the account order after a drag.
import { test } from "node:test";
import assert from "node:assert/strict";
import { dropPlace, flatOf, groupsOf, labelChips, rangeIds, reorderIds } from "../src/base/rows.js";

const at = (y, m, d, h = 12) => Math.floor(new Date(y, m - 1, d, h).getTime() / 1000);
const now = new Date(2024, 2, 13, 10).getTime(); // Wed 13 Mar 2024
const row = (id, date, pinned = false) => ({ id, date, pinned });

test("the inbox groups starred rows first, then by day in the order rows appear", () => {
  const rows = [
    row("1:a", at(2024, 3, 13, 9)),
    row("1:b", at(2024, 3, 13, 8), true), // starred and received today: Starred, not Today
    row("1:c", at(2024, 3, 12)),
    row("2:d", at(2024, 3, 11)),
    row("2:e", at(2024, 2, 1), true),
    row("2:f", at(2024, 2, 2)),
  ];
  const groups = groupsOf(rows, { view: "inbox", isGlobal: false }, now);
  assert.deepEqual(
    groups.map((g) => [g.title, g.rows.map((r) => r.id), g.done]),
    [
      ["Starred", ["1:b", "2:e"], false],
      ["Today", ["1:a"], true],
      ["Yesterday", ["1:c"], true],
      ["Earlier this week", ["2:d"], true],
      ["February", ["2:f"], true],
    ],
  );
  assert.deepEqual(
    flatOf(groups).map((r) => r.id),
    ["1:b", "2:e", "1:a", "1:c", "2:d", "2:f"],
  );
});

test("other views and searches over all mail have one untitled group", () => {
  const rows = [row("1:a", at(2024, 3, 13), true), row("1:b", at(2024, 1, 1))];
  for (const ctx of [
    { view: "done", isGlobal: false },
    { view: "inbox", isGlobal: true },
    { view: "f:1:Work", isGlobal: false },
  ]) {
    const groups = groupsOf(rows, ctx, now);
    assert.deepEqual(
      groups.map((g) => [g.title, g.rows.length, g.done]),
      [["", 2, false]],
      JSON.stringify(ctx),
    );
  }
  assert.deepEqual(groupsOf([], { view: "inbox", isGlobal: false }, now), []);
});

test("label chips leave out the folder in view and show two at most", () => {
  const labels = (...names) => ({ labels: names.map((n) => ({ name: "INBOX/" + n, display: n })) });
  const cases = [
    [labels("A", "B", "C"), "INBOX/B", { shown: ["A", "C"], more: 0 }],
    [labels("A", "B", "C", "D"), undefined, { shown: ["A", "B"], more: 2 }],
    [labels(), undefined, { shown: [], more: 0 }],
    [{}, undefined, { shown: [], more: 0 }],
  ];
  for (const [r, folder, want] of cases) assert.deepEqual(labelChips(r, folder), want);
});

test("a range takes both ends and leaves out local rows", () => {
  const ids = ["1:a", "d:4", "1:b", "o:2", "2:c", "2:d"];
  assert.deepEqual(rangeIds(ids, "1:a", "2:c"), ["1:a", "1:b", "2:c"]);
  assert.deepEqual(rangeIds(ids, "2:d", "1:b"), ["1:b", "2:c", "2:d"]);
  assert.deepEqual(rangeIds(ids, "2:c", "2:c"), ["2:c"]);
  assert.equal(rangeIds(ids, "9:z", "2:c"), null);
});

test("the account order after a drop", () => {
  const cases = [
    [[1, 2, 3], 1, 3, true, [2, 3, 1]], // the first below the last
    [[1, 2, 3], 3, 1, false, [3, 1, 2]],
    [[1, 2, 3], 2, 3, false, [1, 2, 3]],
    [[1, 2, 3], 1, 2, false, [1, 2, 3]],
  ];
  for (const [ids, dragged, target, after, want] of cases)
    assert.deepEqual(reorderIds(ids, dragged, target, after), want);
  assert.deepEqual(dropPlace([10, 50, 90], 5), { index: 0, after: false });
  assert.deepEqual(dropPlace([10, 50, 90], 60), { index: 2, after: false });
  assert.deepEqual(dropPlace([10, 50, 90], 95), { index: 2, after: true });
});
