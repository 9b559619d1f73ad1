// The status bar's line, tooltip key caps, escaping and the small text helpers.
import { test } from "node:test";
import assert from "node:assert/strict";
import { statusLine, tipParts } from "../src/base/texts.js";
import { cssColor, esc, html, plural, raw, setHtml } from "../src/base/dom.js";
import { folderOf, listKeyOf } from "../src/base/ids.js";
import { viewTitle } from "../src/base/view_defs.js";
import { themeOf } from "../src/model/state.js";

const accounts = [
  { id: 1, name: "Work" },
  { id: 2, name: "Home" },
];
const st = (acc, state, extra = {}) => ({ acc, state, done: 0, total: 0, message: "", ...extra });

test("the status bar says the most urgent state first", () => {
  const cases = [
    [{ accounts: [] }, [], "ok", "No accounts yet"],
    [{ accounts: [st(1, "ok"), st(2, "ok")], pendingOps: 3 }, accounts, "ok", "All accounts synced"],
    [
      { accounts: [st(1, "syncing"), st(2, "error")], pendingOps: 2, outbox: 1 },
      accounts,
      "error",
      "Home needs a new sign-in · 3 waiting",
    ],
    [{ accounts: [st(2, "error", { message: "Sign-in refused: no" })] }, accounts, "error", "Sign-in refused: no"],
    [
      { accounts: [st(1, "progress", { message: "Inbox", done: 1234, total: 5000 })] },
      accounts,
      "progress",
      "Inbox · 1,234 of 5,000 messages · 25%",
    ],
    [{ accounts: [st(1, "progress", { message: "Inbox" })] }, accounts, "progress", "Inbox · 0 of 0 messages · 0%"],
    [{ accounts: [st(1, "offline"), st(2, "syncing")] }, accounts, "syncing", "Checking for new mail…"],
    [
      { accounts: [st(1, "offline")], outbox: 1 },
      accounts,
      "offline",
      "Offline · changes are sent when you reconnect · 1 waiting",
    ],
    [{ accounts: [st(9, "error")] }, accounts, "error", "Account needs a new sign-in"],
  ];
  for (const [info, accs, cls, text] of cases) {
    const line = statusLine(info, accs);
    assert.deepEqual([line.cls, line.text], [cls, text], JSON.stringify(info));
  }
});

test("a tooltip's trailing key goes into a key cap", () => {
  const cases = [
    ["Mark as done (E)", "Mark as done", "E"],
    ["Delete (#)", "Delete", "#"],
    ["Search(Ctrl K)", "Search", "Ctrl K"],
    ["Report a problem", "Report a problem", ""],
    ["A (12345678901)", "A (12345678901)", ""],
    ["Odd (a(b))", "Odd (a(b))", ""],
    ["(X)", "", "X"],
  ];
  for (const [label, text, key] of cases) assert.deepEqual(tipParts(label), { text, key }, label);
});

test("esc makes outside text safe and the html tag escapes every value", () => {
  assert.equal(esc(`<a href="x" onclick='y'>&</a>`), "&lt;a href=&quot;x&quot; onclick=&#39;y&#39;&gt;&amp;&lt;/a&gt;");
  assert.equal(esc(undefined), "");
  assert.equal(esc(null), "");
  assert.equal(esc(0), "0");
  const name = "<img src=x onerror=alert(1)>";
  assert.equal(
    html`<b title="${name}">${name}</b>`.text,
    `<b title="&lt;img src=x onerror=alert(1)&gt;">&lt;img src=x onerror=alert(1)&gt;</b>`,
  );
  assert.equal(html`<i>${html`<u>${"&"}</u>`}${[1, "<"]}${false}${null}</i>`.text, "<i><u>&amp;</u>1&lt;</i>");
  assert.equal(html`${raw("<svg/>")}`.text, "<svg/>");
  assert.throws(() => setHtml({}, "<b>plain text</b>"), TypeError);
  assert.equal(plural(1), "1 conversation");
  assert.equal(plural(1234), "1,234 conversations");
});

test("an account colour stays a colour in a style attribute", () => {
  const cases = [
    ["#3b82f6", "#3b82f6"],
    ["#FFF", "#FFF"],
    ["#11223344", "#11223344"],
    ["red;background:url(https://tracker.example/p.png)", "#64748b"],
    ["#12345g", "#64748b"],
    ["#fff;--x:1", "#64748b"],
    ["", "#64748b"],
    [null, "#64748b"],
    [undefined, "#64748b"],
  ];
  for (const [color, want] of cases) assert.equal(cssColor(color), want, String(color));
});

test("view keys, list keys and titles", () => {
  assert.deepEqual(folderOf("f:3:INBOX/a:b"), { acc: 3, folder: "INBOX/a:b" });
  assert.equal(folderOf("f:x:INBOX"), null);
  assert.equal(folderOf("inbox"), null);
  assert.equal(listKeyOf("inbox", null, ""), "inbox|null|");
  assert.equal(listKeyOf("done", 2, "is:unread"), "done|2|is:unread");
  const folders = { 3: [{ name: "INBOX.Work", display: "Work" }] };
  const cases = [
    ["inbox", false, "Inbox"],
    ["done", false, "Archived"],
    ["pinned", false, "Starred"],
    ["inbox", true, "Search results"],
    ["f:3:INBOX.Work", false, "Work"],
    ["f:3:INBOX.Projects.2024", false, "2024"],
    ["f:4:Lists/node", false, "node"],
    ["nonsense", false, "Mail"],
  ];
  for (const [key, global, want] of cases) assert.equal(viewTitle(key, global, folders), want, key);
});

test("the theme in force", () => {
  assert.deepEqual(
    [
      themeOf("system", true),
      themeOf("system", false),
      themeOf("light", true),
      themeOf("dark", false),
      themeOf("x", true),
    ],
    ["dark", "light", "light", "dark", "light"],
  );
});
