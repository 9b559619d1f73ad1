// The settings page's values and texts, What's new, the problem report's lines and the
// account dialog's rules.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  accountState,
  baseVersion,
  importedText,
  newsPending,
  prefValue,
  reportLines,
  systemOf,
  tabOf,
} from "../src/base/settings_rows.js";
import { looksLikeHtml } from "../src/base/signature.js";
import {
  aliasesOf,
  guessProvider,
  labelFromEmail,
  oauthKind,
  portOf,
  serversChanged,
  validEmail,
} from "../src/base/account_rules.js";

test("a segmented control's value becomes the preference's type", () => {
  const cases = [
    ["undo", "30", 30],
    ["undo", "0", 0],
    ["notify", "false", false],
    ["tray", "true", true],
    ["keep", "1y", "1y"],
    ["theme", "dark", "dark"],
  ];
  for (const [key, text, want] of cases) assert.equal(prefValue(key, text), want, key + " " + text);
  assert.equal(tabOf("nope"), "accounts");
  assert.equal(tabOf("backup"), "backup");
});

// Sizes are the reader's table (one fmtSize for the whole page).
test("versions, account states and the import toast read as the page shows them", () => {
  assert.equal(baseVersion("1.4.0-beta.2"), "1.4.0");
  assert.equal(baseVersion("1.4.0"), "1.4.0");
  assert.deepEqual(
    [null, { state: "error" }, { state: "offline" }, { state: "ok" }, { state: "syncing" }].map(
      (s) => accountState(s).text,
    ),
    ["Connecting…", "Sign in again", "Cannot connect", "Connected", "Connecting…"],
  );
  const cases = [
    [{ added: 1, templates: 0, skipped: 0 }, "1 account imported."],
    [{ added: 2, templates: 1, skipped: 3 }, "2 accounts and 1 template imported, 3 already present."],
    [{ added: 0, templates: 4, skipped: 0 }, "0 accounts and 4 templates imported."],
  ];
  for (const [r, want] of cases) assert.equal(importedText(r), want);
});

test("What's new is offered for a week after an update, with accounts, until seen", () => {
  const day = 86400000,
    now = 100 * day;
  const news = [
    { version: "2.0.0", items: [] },
    { version: "1.9.0", items: [] },
  ];
  const accs = [{ id: 1 }];
  const cases = [
    [{}, "2.0.0-rc1", accs, true],
    [{ seenVersion: "2.0.0" }, "2.0.0", accs, false],
    [{}, "2.0.0", [], false],
    [{}, "2.1.0", accs, false],
    [{ newsFor: "2.0.0", newsSince: now - 7 * day }, "2.0.0", accs, true],
    [{ newsFor: "2.0.0", newsSince: now - 8 * day }, "2.0.0", accs, false],
    [{ newsFor: "1.9.0", newsSince: now - 30 * day }, "2.0.0", accs, true],
  ];
  for (const [prefs, v, a, want] of cases)
    assert.equal(newsPending(prefs, v, a, news, now), want, JSON.stringify(prefs) + v);
});

test("the problem report names the system, each account's sign-in and state, and the waiting work", () => {
  assert.equal(systemOf("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605"), "Linux");
  assert.equal(systemOf("Mozilla/5.0 (Windows NT 10.0; Win64)"), "Windows NT 10.0");
  assert.equal(systemOf("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)"), "Mac OS X 10_15_7");
  assert.equal(systemOf("Something"), "");
  const accounts = [
    { id: 1, provider: "gmail", auth: "google" },
    { id: 2, provider: "imap", auth: "password" },
    { id: 3, provider: "outlook", auth: "password" },
  ];
  const info = {
    accounts: [
      { acc: 1, state: "ok", message: "x" },
      { acc: 2, state: "error", message: "Login refused" },
    ],
    pendingOps: 2,
    outbox: 1,
  };
  const lines = reportLines(info, accounts, "2.0.0", "Linux", { google: "Google", microsoft: "Microsoft" });
  assert.deepEqual(lines.slice(0, 6), [
    "Tovrel 2.0.0 on Linux",
    "Accounts:",
    "• gmail, sign-in with Google: ok",
    "• imap, password: error (Login refused)",
    "• outlook, password: unknown",
    "Waiting to sync or send: 3",
  ]);
});

test("the provider is recognised from the address's domain", () => {
  const cases = [
    ["a@gmail.com", "gmail"],
    ["a@GoogleMail.com", "gmail"],
    ["a@gmail.co", null],
    ["a@hotmail.co.uk", "outlook"],
    ["a@live.de", "outlook"],
    ["a@msn.com", "outlook"],
    ["a@outlook-x.com", null],
    ["a@me.com", "icloud"],
    ["a@mac.com", "icloud"],
    ["a@yahoo.fr", "yahoo"],
    ["a@example.org", null],
    ["nothing", null],
  ];
  for (const [email, want] of cases) assert.equal(guessProvider(email), want, email);
  assert.equal(oauthKind("gmail", { google: true }), "google");
  assert.equal(oauthKind("gmail", { google: false, microsoft: true }), null);
  assert.equal(oauthKind("outlook", {}), null);
});

test("addresses, labels, ports and aliases become the record's values", () => {
  for (const [e, want] of [
    ["a@b.c", true],
    ["a@.b", false],
    ["a@b.", false],
    ["a@bc", false],
    ["a b@c.d", false],
    ["@b.c", false],
    ["a@b@c.d", false],
  ])
    assert.equal(validEmail(e), want, e);
  assert.equal(labelFromEmail("a@example.org"), "Example");
  assert.equal(labelFromEmail("a@averyveryverylongname.org"), "Averyveryveryl");
  assert.equal(labelFromEmail("a"), "Mail");
  for (const [t, want] of [
    ["", 993],
    ["0", 993],
    ["x", 993],
    ["143", 143],
    [" 993 ", 993],
  ])
    assert.equal(portOf(t, 993), want, t);
  assert.equal(
    aliasesOf("Me@Old.example; ME@home.example,,word  ann@Work.example other@x.example", "ann@work.example"),
    "me@old.example, me@home.example, other@x.example",
  );
});

test("only a password account whose servers or password changed is tested before saving", () => {
  const stored = {
    auth: "password",
    imapHost: "h",
    imapPort: 993,
    imapSecurity: "tls",
    smtpHost: "s",
    smtpPort: 465,
    smtpSecurity: "tls",
    username: "",
    email: "a@b.c",
  };
  assert.equal(serversChanged({ ...stored, name: "New" }, stored, ""), false);
  assert.equal(serversChanged({ ...stored }, stored, "pw"), true);
  assert.equal(serversChanged({ ...stored }, null, ""), true);
  for (const key of ["imapHost", "smtpHost", "username", "email", "imapSecurity"])
    assert.equal(serversChanged({ ...stored, [key]: "other" }, stored, ""), true, key);
  assert.equal(serversChanged({ ...stored, imapPort: 143 }, stored, ""), true);
  assert.equal(serversChanged({ ...stored, auth: "google", imapHost: "x" }, stored, ""), false);
});

test("a signature counts as HTML only when it holds a tag", () => {
  const cases = [
    ["Kind regards,\nAnn", false],
    ["a < b and c > d", false],
    ["1 <2 > 0", false],
    ["<b>Ann</b>", true],
    ["Ann<BR>", true],
    ["x <a\nhref='#'>y</a>", true],
    ["<br", false],
  ];
  for (const [text, want] of cases) assert.equal(looksLikeHtml(text), want, text);
});
