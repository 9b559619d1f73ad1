// The search text's token rules and the recent searches, as tables.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  cleanRecent,
  dropChipLit,
  hasFreeText,
  headerChipLit,
  isOperator,
  recentAfter,
  toggleToken,
} from "../src/base/tokens.js";

test("operators are letters followed by a colon; anything else is free text", () => {
  const cases = [
    ["from:anna", true],
    ["IS:UNREAD", true],
    ["in:", true],
    ["has:attachment", true],
    ["invoice", false],
    [":x", false],
    ["a1:b", false],
    ["über:x", false],
    ["2024-03-01", false],
  ];
  for (const [token, want] of cases) assert.equal(isOperator(token), want, token);
  const texts = [
    ["is:unread", false],
    ["is:unread has:attachment", false],
    ["  ", false],
    ["", false],
    ["invoice", true],
    ["is:unread invoice", true],
    ["from:anna march", true],
  ];
  for (const [text, want] of texts) assert.equal(hasFreeText(text), want, text);
});

test("toggling a token appends it or removes its first occurrence", () => {
  const cases = [
    ["", "is:unread", "is:unread"],
    ["invoice", "is:unread", "invoice is:unread"],
    ["invoice  is:unread ", "is:unread", "invoice"],
    ["is:unread a is:unread", "is:unread", "a is:unread"],
    ["IS:UNREAD", "is:unread", "IS:UNREAD is:unread"],
  ];
  for (const [text, token, want] of cases) assert.equal(toggleToken(text, token), want, text);
  // Twice gives the text back, less any extra white space.
  assert.equal(toggleToken(toggleToken("  invoice   march ", "is:unread"), "is:unread"), "invoice march");
});

test("header chips compare exactly, drop-down chips in lower case", () => {
  assert.equal(headerChipLit("IS:UNREAD", "is:unread"), false);
  assert.equal(dropChipLit("IS:UNREAD", "is:unread"), true);
  assert.equal(headerChipLit("x is:unread", "is:unread"), true);
  assert.equal(headerChipLit("is:unreadx", "is:unread"), false);
});

test("recent searches: newest first, no repeats, six at most, operators and short texts not kept", () => {
  assert.equal(recentAfter(["a1"], "is:unread"), null);
  assert.equal(recentAfter(["a1"], " x "), null);
  assert.deepEqual(recentAfter([], "  invoice "), ["invoice"]);
  assert.deepEqual(recentAfter(["march", "invoice", "tax"], "invoice"), ["invoice", "march", "tax"]);
  const six = ["f", "e", "d", "c", "b", "a"].map((x) => x + x);
  assert.deepEqual(recentAfter(six, "gg"), ["gg", "ff", "ee", "dd", "cc", "bb"]);
  assert.deepEqual(recentAfter(["x"], "is:unread march"), ["is:unread march", "x"]);
  assert.deepEqual(cleanRecent(["a", 3, "a", null, "b"]), ["a", "b"]);
  assert.deepEqual(cleanRecent({ a: 1 }), []);
});
