// The keyboard's rules: the shortcut table and the Esc chain.
import { test } from "node:test";
import assert from "node:assert/strict";
import { OVERVIEW, escStep, keyCommand } from "../src/base/keymap.js";

const page = (over = {}) => ({
  typing: false,
  mods: false,
  anyOpen: false,
  insettings: false,
  hasRows: true,
  open: true,
  state: "inbox",
  ticked: false,
  trashView: false,
  ...over,
});
const cmd = (key, over) => {
  const c = keyCommand(key, page(over));
  if (!c) return null;
  return c.cmd === "act" ? (c.bulk ? "bulk " : "") + c.name : c.cmd;
};

test("each key of the table runs its command under its condition", () => {
  const cases = [
    ["j", {}, "next"],
    ["J", {}, "next"],
    ["j", { hasRows: false }, null],
    ["k", {}, "prev"],
    ["x", { open: false }, "tick"],
    ["e", { ticked: true }, "bulk done"],
    ["e", {}, "done"],
    ["E", { state: "done" }, "restore"],
    ["e", { state: "spam" }, "restore"],
    ["e", { state: "sent" }, "restore"],
    ["e", { state: "trash" }, "restore"],
    ["e", { state: "draft" }, null],
    ["e", { open: false }, null],
    ["h", {}, "snooze"],
    ["h", { state: "snoozed" }, "snooze"],
    ["h", { state: "done" }, null],
    ["h", { state: "sent" }, null],
    ["s", {}, "pin"],
    ["s", { state: "spam" }, null],
    ["s", { state: "done" }, "pin"],
    ["#", { ticked: true }, "bulk trash"],
    ["#", { ticked: true, trashView: true }, "bulk purge"],
    ["Delete", {}, "trash"],
    ["#", { state: "trash" }, "purge"],
    ["#", { state: "draft" }, null],
    ["u", {}, "unread"],
    ["u", { state: "draft" }, null],
    ["r", {}, "reply"],
    ["a", {}, "replyall"],
    ["f", {}, "fwd"],
    ["r", { open: false }, null],
    ["l", {}, "label"],
    ["l", { state: "trash" }, null],
    ["!", {}, "spam"],
    ["!", { state: "spam" }, null],
    ["c", { open: false }, "compose"],
    ["g", {}, "refresh"],
    ["z", {}, "undo"],
    ["d", {}, "theme"],
    ["/", {}, "search"],
    ["?", {}, "keys"],
    ["q", {}, null],
    ["ArrowDown", {}, null],
  ];
  for (const [key, over, want] of cases) assert.equal(cmd(key, over), want, key + " " + JSON.stringify(over));
});

test("keys are ignored while typing, with Ctrl, Cmd or Alt, and while something is open", () => {
  for (const over of [{ typing: true }, { mods: true }, { anyOpen: true }]) {
    for (const key of ["j", "e", "c", "?", "/", "#"]) assert.equal(cmd(key, over), null, key + JSON.stringify(over));
  }
});

test("in settings only D, ?, C and / work", () => {
  const inSettings = { insettings: true };
  assert.deepEqual(
    ["j", "k", "x", "e", "s", "g", "z", "d", "?", "c", "/"].map((k) => cmd(k, inSettings)),
    [null, null, null, null, null, null, null, "theme", "keys", "compose", "search"],
  );
});

test("taken keys have their default prevented", () => {
  const taken = ["r", "a", "l", "f", "c", "/"].filter((k) => keyCommand(k, page()).take);
  assert.deepEqual(taken, ["r", "a", "l", "f", "c", "/"]);
  for (const k of ["j", "e", "h", "g", "z", "d", "?"]) assert.ok(!keyCommand(k, page()).take, k);
});

test("Esc takes the first step of its chain that applies", () => {
  const none = {
    askOpen: false,
    suggestOpen: false,
    anyOpen: false,
    inSearch: false,
    query: "",
    typing: false,
    ticked: false,
    insettings: false,
  };
  const cases = [
    [{ askOpen: true, anyOpen: true }, "ask"],
    [{ suggestOpen: true, anyOpen: true, typing: true }, "suggest"],
    [{ anyOpen: true, ticked: true }, "close"],
    [{ inSearch: true, query: "x", typing: true }, "clearSearch"],
    [{ inSearch: true, query: "", typing: true }, "blur"],
    [{ typing: true, ticked: true }, "blur"],
    [{ ticked: true, insettings: true }, "untick"],
    [{ insettings: true }, "closeSettings"],
    [{}, "back"],
  ];
  for (const [over, want] of cases) assert.equal(escStep({ ...none, ...over }), want, JSON.stringify(over));
});

test("the overview lists twenty shortcuts", () => {
  assert.equal(OVERVIEW.length, 20);
  assert.deepEqual(OVERVIEW[0], ["Mark as done (archive)", ["E"]]);
  assert.deepEqual(OVERVIEW[19], ["This overview", ["?"]]);
});
