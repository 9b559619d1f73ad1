// The reader's logic as tables: sizes, initials, which messages of a conversation show, the
// text form's folding and links, and a message copied as Markdown.
import { test } from "node:test";
import assert from "node:assert/strict";
import { fmtSize } from "../src/base/dom.js";
import { initials, msgMarkdown, shownIndexes, threadCopy } from "../src/base/reading.js";
import { linkify, textBody } from "../src/base/text_form.js";

test("sizes and initials", () => {
  for (const [bytes, want] of [
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "2 KB"],
    [1048575, "1024 KB"],
    [1048576, "1.0 MB"],
    [5.5 * 1048576, "5.5 MB"],
    [5347738, "5.1 MB"],
  ])
    assert.equal(fmtSize(bytes), want, String(bytes));
  for (const [name, want] of [
    ["Maria Jensen", "MJ"],
    ["maria", "M"],
    ["Jean-Luc Picard", "JP"],
    ["  ", "?"],
    ["Élodie van der Berg", "ÉB"],
    ["<b>", "B"],
    ["李 小龙", "李小"],
    ["", "?"],
  ])
    assert.equal(initials(name), want, name);
});

test("long conversations fold the messages nobody asked for", () => {
  const msgs = (n, extra = {}) =>
    Array.from({ length: n }, (_, i) => ({ pending: false, attach: false, ...(extra[i] || {}) }));
  const none = new Set();
  const cases = [
    [msgs(3), new Set([2]), none, [true, true, true]],
    [msgs(4), new Set([3]), none, [true, false, false, true]],
    [msgs(5), new Set([3]), none, [true, false, false, true, true]],
    [msgs(5), new Set([2]), none, [true, true, true, true, true]], // a lone hidden message shows
    [msgs(6), new Set([5]), none, [true, false, false, false, false, true]],
    [msgs(6, { 2: { attach: true } }), new Set([5]), none, [true, true, true, false, false, true]],
    [msgs(6, { 4: { pending: true } }), new Set([5]), none, [true, false, false, false, true, true]],
    [msgs(6), new Set([5]), new Set([1, 2, 3, 4]), [true, true, true, true, true, true]],
  ];
  for (const [m, open, folds, want] of cases) assert.deepEqual(shownIndexes(m, open, folds), want);
});

test("the text form folds quotes, signatures and forwarded headers", () => {
  const folds = (text, sig) => textBody(text, sig).text.includes('class="qbtn"');
  const cases = [
    ["Hello\n-- \nKim", true, true],
    ["Hello\n-- \nKim", false, false], // a separator only folds where signatures fold
    ["Hello\n--\nKim", true, true],
    ["Thanks\nOn Mon, 1 Jan 2024, Kim wrote:\n> hi", false, true],
    ["Merci\nLe lundi, Kim a écrit :\n> salut", false, true],
    ["-- \nKim", true, false], // the first line never starts a fold
    ["Hi\n-----Original Message-----\nold", false, true],
    ["Hi\n__________\nold", false, true],
    ["Hi\nFrom: Kim\nSent: Monday\nTo: Alice", false, true],
    ["Hi\nFrom: Kim\nnothing more here", false, false],
    ["Hi\n> quoted\nmy answer", false, false], // a quote followed by text does not fold
    ["Hi\n> quoted\n\n> more", false, true],
  ];
  for (const [text, sig, want] of cases) assert.equal(folds(text, sig), want, JSON.stringify(text));
  assert.equal(textBody("", false).text, "<p></p>");
  assert.equal(textBody("a <b> & 'c'", false).text, "<p>a &lt;b&gt; &amp; &#39;c&#39;</p>");
});

test("links in text stop before trailing punctuation", () => {
  const cases = [
    ["see https://a.example/x.", 'see <a href="https://a.example/x">https://a.example/x</a>.'],
    ["(http://a.example/y)", '(<a href="http://a.example/y">http://a.example/y</a>)'],
    ["at http://a.example/z, then", 'at <a href="http://a.example/z">http://a.example/z</a>, then'],
    ["http://x", "http://x"], // fewer than two characters after the slashes
    ["javascript:alert(1)", "javascript:alert(1)"],
    [
      "x http://a.example/?q=1&amp;r=2 y",
      'x <a href="http://a.example/?q=1&amp;r=2">http://a.example/?q=1&amp;r=2</a> y',
    ],
    ["&lt;http://a.example/w&gt;", '&lt;<a href="http://a.example/w">http://a.example/w</a>&gt;'],
  ];
  for (const [text, want] of cases) assert.equal(linkify(text), want, text);
});

test("a message and a conversation as Markdown", () => {
  const m = {
    fromName: "Kim",
    fromEmail: "kim@x.example",
    to: [{ name: "", email: "a@x.example" }],
    cc: [],
    date: Date.UTC(2024, 0, 1, 10) / 1000,
    text: "  Hello\n",
    html: null,
    isSelf: false,
  };
  const md = msgMarkdown(m, "Plan");
  assert.match(
    md,
    /^\*\*From:\*\* Kim <kim@x\.example>  \n\*\*To:\*\* a@x\.example  \n\*\*Date:\*\* .+  \n\*\*Subject:\*\* Plan\n\nHello$/,
  );
  assert.deepEqual(threadCopy({ subject: "S", messages: [{ ...m, pending: "sending" }] }), { text: "# S", count: 0 });
});
