// The composer's and the template editor's rules: subject prefixes, the sending account,
// address suggestions, link completion, picture sizes, the HTML view and the template toast.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  completeLink,
  freshHits,
  fwdSubject,
  htmlViewText,
  isReplyLine,
  lastToken,
  pickAccount,
  pickInto,
  replySubject,
  shrinkTo,
  templateAdded,
  titleOf,
  tplSubject,
} from "../src/base/compose_rules.js";

test("replies and forwards get one prefix, a known one is kept", () => {
  const cases = [
    [replySubject, "Offer", "Re: Offer"],
    [replySubject, "AW: Angebot", "AW: Angebot"],
    [replySubject, "antw:x", "antw:x"],
    [replySubject, "Re : spaced", "Re: Re : spaced"],
    [replySubject, "Fwd: Offer", "Re: Fwd: Offer"],
    [fwdSubject, "FW: Offer", "FW: Offer"],
    [fwdSubject, "doorst: x", "doorst: x"],
    [fwdSubject, "Re: Offer", "Fwd: Re: Offer"],
    [fwdSubject, "Fw : x", "Fwd: Fw : x"],
    [tplSubject, "Re: Offer", "Offer"],
    [tplSubject, "Re: Fwd: Offer", "Fwd: Offer"],
    [tplSubject, "AW:   Angebot", "Angebot"],
    [tplSubject, "Offer", "Offer"],
  ];
  for (const [fn, input, want] of cases) assert.equal(fn(input), want, fn.name + " " + input);
});

test("titles by mode", () => {
  assert.deepEqual(["new", "reply", "replyall", "fwd", "odd"].map(titleOf), [
    "New message",
    "Reply",
    "Reply all",
    "Forward",
    "New message",
  ]);
});

test("the sending account falls back to the first when the wanted one is gone", () => {
  const ids = [4, 7];
  const cases = [
    [[7, null, null], 7],
    [[null, 7, 4], 7],
    [[null, null, 7], 7],
    [[null, null, 99], 4],
    [[null, null, null], 4],
    [[12, null, null], 4],
  ];
  for (const [[c, f, d], want] of cases) assert.equal(pickAccount(ids, c, f, d), want, JSON.stringify([c, f, d]));
});

test("suggestions query the last piece and skip addresses already in the field", () => {
  assert.equal(lastToken("anna; b"), "b");
  assert.equal(lastToken("anna@x.org, "), "");
  const hits = [
    { name: "Anna", email: "Anna@x.org" },
    { name: "", email: "bo@y.org" },
    ...Array.from({ length: 6 }, (_, i) => ({ name: "", email: `b${i}@z.org` })),
  ];
  assert.deepEqual(
    freshHits(hits, "anna@X.org, b").map((h) => h.email),
    ["bo@y.org", "b0@z.org", "b1@z.org", "b2@z.org", "b3@z.org"],
  );
  assert.deepEqual(freshHits(null, ""), []);
});

test("a picked address replaces the last piece", () => {
  const cases = [
    ["ann, bo", "bo@y.org", "ann, bo@y.org, "],
    ["b", "bo@y.org", "bo@y.org, "],
    ["ann; b", "bo@y.org", "ann, bo@y.org, "],
    ["", "x@y.org", "x@y.org, "],
  ];
  for (const [field, email, want] of cases) assert.equal(pickInto(field, email), want, field);
});

test("typed links get a scheme", () => {
  const cases = [
    ["example.com", "https://example.com"],
    ["  anna@example.org ", "mailto:anna@example.org"],
    ["ftp://files.example.com", "ftp://files.example.com"],
    ["localhost:8080", "localhost:8080"],
    ["anna@host", "https://anna@host"],
    ["a b@example.org", "https://a b@example.org"],
    ["x/y@example.org", "https://x/y@example.org"],
    ["", ""],
  ];
  for (const [typed, want] of cases) assert.equal(completeLink(typed), want, typed);
});

test("pictures over 1600 px or heavy are redrawn, others go in unchanged", () => {
  const cases = [
    [[1200, 800, 1000000], null],
    [[3000, 2000, 500000], { w: 1600, h: 1067 }],
    [[1600, 900, 1400000], null],
    [[1000, 333, 1400001], { w: 1000, h: 333 }],
    [[1601, 3, 10], { w: 1600, h: 3 }],
  ];
  for (const [[w, h, len], want] of cases) assert.deepEqual(shrinkTo(w, h, len), want, JSON.stringify([w, h, len]));
});

test("the HTML view breaks lines after blocks only", () => {
  assert.equal(
    htmlViewText("<P>a</P><div>b<br>c</div>\n\n<UL><li>x</li></UL> "),
    "<P>a</P>\n<div>b<br>\nc</div>\n<UL><li>x</li>\n</UL>",
  );
});

test("reply lines and the template toast", () => {
  assert.equal(isReplyLine("On Sun 3 Mar 2024, 09:05, Kim wrote:"), true);
  assert.equal(isReplyLine("On x wrote:"), true);
  assert.equal(isReplyLine("On  wrote:"), false);
  assert.equal(isReplyLine("On x\ny wrote:"), false);
  assert.equal(templateAdded("Hi", 0), "Template “Hi” added.");
  assert.equal(templateAdded("Hi", 1), "Template “Hi” added, with 1 attachment.");
  assert.equal(templateAdded("Hi", 3), "Template “Hi” added, with 3 attachments.");
});
