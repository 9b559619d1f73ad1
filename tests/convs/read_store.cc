/*
 * Builds the database that the read-side tests query. The constructor hands over to fill, which
 * creates the mail users, stores the schema and both account rows, lays out the maildirs from Mail
 * values and runs sync_account once per account. Thread state, drafts and outbox rows go in last,
 * because several of them take their conversation ids from the synchronised messages. The lookups
 * and exec work on the same writer, each under its own lock. state_ stays null until both database
 * handles are open, and ok_ turns true only at the end of fill.
 */
#include "convs/read_store.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "db/accounts.h"
#include "db/migrations.h"
#include "drafts/draft.h"
#include "engine/discovery.h"
#include "engine/imap_mail_session.h"
#include "engine/sync_round.h"

namespace tovrel::testing {
namespace {

// One message as a server keeps it.
struct Mail {
  std::string from;
  std::string to = "Alice <alice@example.org>";
  std::string cc;
  std::string subject;
  std::string id;  // Message-ID without angle brackets
  std::string in_reply_to;
  // Written to the header as it stands, so unlike id and in_reply_to it brings its own angle
  // brackets, with spaces between several ids.
  std::string refs;
  int day = 1;  // of January 2024, 10:00 UTC
  std::string body;
  bool attachment = false;
  // Designated initialisers must follow declaration order, so a message that sets the year names
  // it last.
  int year = 2024;

  // Builds the raw message with CRLF line ends. Cc, In-Reply-To and References are left out when
  // empty, so a message that starts a thread carries no threading headers. Day 5 gives "05 Jan
  // 2024 10:00:00 +0000".
  std::string text() const {
    std::string h = "From: " + from + "\r\nTo: " + to + "\r\n";
    if (!cc.empty()) h += "Cc: " + cc + "\r\n";
    h += "Subject: " + subject + "\r\nMessage-ID: <" + id + ">\r\n";
    if (!in_reply_to.empty()) h += "In-Reply-To: <" + in_reply_to + ">\r\n";
    if (!refs.empty()) h += "References: " + refs + "\r\n";
    h += fmt::format("Date: {:02d} Jan {} 10:00:00 +0000\r\nMIME-Version: 1.0\r\n", day, year);
    // The empty line after the last header ends the header block. With an attachment the same body
    // becomes the first part of a multipart message, and a small base64 PDF part follows it.
    if (!attachment) return h + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
    return h +
           "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain; "
           "charset=utf-8\r\n\r\n" +
           body +
           "\r\n--b1\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\nContent-Disposition: attachment; "
           "filename=\"report.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQKJcfsj6IK\r\n--b1--\r\n";
  }
};

const std::string kBob = "Bob Stone <bob@example.org>";
const std::string kAlice = "Alice <alice@example.org>";

db::Account account_row(std::int64_t id, const std::string& name, const std::string& user, std::uint16_t port,
                        const std::string& aliases) {
  db::Account a;
  a.id = id;
  a.name = name;
  a.email = user + "@example.org";
  a.imap_host = "localhost";
  a.imap_port = port;
  a.imap_security = "ssl";
  a.username = user;
  a.auth = "password";
  a.aliases = aliases;
  a.color = "#3b82f6";
  return a;
}

// Takes one account through the engine's steps in order: load the row, connect, discover folders,
// run one round. TOVREL_TRY passes the first error on to the caller.
Result<void> sync_account(AppState& state, std::int64_t id) {
  std::optional<db::Account> account;
  {
    // The guard lives only inside these braces, so the writer is free again before discovery,
    // which is handed the same database.
    auto g = db::lock_db(*state.db);
    account = TOVREL_TRY(db::load_account(g.conn(), id));
  }
  if (!account) return fail("no account");
  // The password must equal the one fill gives both Dovecot users.
  auto session = TOVREL_TRY(engine::connect_mail_session(*account, "secret"));
  TOVREL_TRY(engine::discover_folders(*state.db, *session, *account));
  {
    // Loaded a second time so that the round works from the row as it stands after discovery, not
    // from the copy read before it.
    auto g = db::lock_db(*state.db);
    account = TOVREL_TRY(db::load_account(g.conn(), id));
  }
  // static_cast checks nothing at run time; it relies on the rows from account_row leading to an
  // IMAP session.
  auto& imap = static_cast<engine::ImapMailSession&>(*session).imap();
  // Fresh for each call, so no round sees state left by an earlier one. These locals must outlive
  // the sync_round call that borrows them.
  engine::RoundMemory memory;
  std::atomic<bool> full{false};
  WakeSignal wake;
  return engine::sync_round(imap, *engine_env_of(state), *account, memory, full, wake, imap::ServerCaps{});
}

}  // namespace

// trust_ is built from the CA file of dovecot_, so dovecot_ has to stay declared before it. The
// work sits in a void function because gtest's ASSERT macros return without a value, which a
// constructor does not allow.
ReadStore::ReadStore(const std::filesystem::path& data_dir) : trust_(dovecot_.ca_file()) { fill(data_dir); }

// A failed ASSERT here returns at once and leaves ok_ false, possibly with state_ still null, so a
// test has to check ok() before it calls state().
void ReadStore::fill(const std::filesystem::path& data_dir) {
  dovecot_.add_user("alice", "secret");
  dovecot_.add_user("carol", "secret");

  std::filesystem::create_directories(data_dir);
  auto writer = db::open_writer(data_dir / "mail.db");
  ASSERT_TRUE(writer) << error_text(writer.error());
  {
    auto g = db::lock_db(**writer);
    auto r = db::prepare_schema(g.conn());
    ASSERT_TRUE(r) << error_text(r.error());
    for (const db::Account& a :
         {account_row(1, "Work", "alice", dovecot_.tls_port(), "me@alias.example, ALICE@old.example"),
          account_row(2, "Home", "carol", dovecot_.tls_port(), "")}) {
      // Elements of an initializer list are const, so the id is cleared on a copy and a.id stays
      // available for the comparison below.
      db::Account fresh = a;
      fresh.id = 0;  // stored as a new account; a fresh table numbers them 1 and 2
      auto id = db::save_account_row(g.conn(), fresh);
      ASSERT_TRUE(id) << error_text(id.error());
      // The sync loop and the draft and outbox rows below use the literal ids 1 and 2, so any
      // other numbering must stop the fill.
      ASSERT_EQ(*id, a.id);
    }
  }
  // Opened only after the writer has created the file, its schema and the accounts.
  auto reader = db::open_reader(data_dir / "mail.db");
  ASSERT_TRUE(reader) << error_text(reader.error());
  state_ = std::make_shared<AppState>(*writer, *reader);

  // One call gives all its messages the same maildir flags: S is seen, F is flagged, and an empty
  // string leaves them unread. A folder with mixed flags therefore takes several calls.
  auto put = [&](const std::string& user, const std::string& folder, const std::vector<Mail>& mails,
                 const std::string& flags = "") {
    std::vector<std::string> texts;
    for (const Mail& m : mails) texts.push_back(m.text());
    dovecot_.write_maildir(user, folder, texts, flags);
  };
  // Kept in a variable because it is written twice, to the inbox and to Work, with the same
  // Message-ID.
  const Mail a1{.from = kBob, .subject = "Plan", .id = "a1@x", .day = 1, .body = "first plan draft"};
  // alice
  put("alice", "INBOX",
      {a1,
       {.from = kBob,
        .subject = "Re: Reply first",
        .id = "b2@x",
        .in_reply_to = "b1@x",
        .refs = "<b1@x>",
        .day = 5,
        .body = "answer before the question"}},
      "S");
  put("alice", "INBOX",
      {{.from = kBob,
        .cc = "Carol <carol@example.org>, Me <ME@alias.example>, Dan <dan@example.org>",
        .subject = "Re: Plan",
        .id = "a3@x",
        .in_reply_to = "a2@x",
        .refs = "<a1@x> <a2@x>",
        .day = 3,
        .body = "agreed on the plan"},
       {.from = "Gus <gus@example.org>", .subject = "Snoozed", .id = "d1@x", .day = 8, .body = "later please"},
       {.from = "Hal <hal@example.org>", .subject = "In both", .id = "e1@x", .day = 9, .body = "twice filed"}});
  // F without S: starred and still unread.
  put("alice", "INBOX",
      {{.from = "Fay <fay@example.org>",
        .subject = "Starred report",
        .id = "c1@x",
        .day = 6,
        .body = "numbers inside",
        .attachment = true}},
      "F");
  put("alice", "INBOX",
      {{.from = "Max <max@example.org>", .subject = "Woken", .id = "m1@x", .day = 1, .body = "old news", .year = 2023}},
      "S");
  // The To line of "Sent only" mixes address forms: a name of several words, a bare address, a
  // quoted name of nothing but spaces, and a plain name.
  put("alice", "Sent",
      {{.from = kAlice,
        .to = kBob,
        .subject = "Re: Plan",
        .id = "a2@x",
        .in_reply_to = "a1@x",
        .refs = "<a1@x>",
        .day = 2,
        .body = "my plan reply"},
       {.from = kAlice,
        .to = "Jo <jo@example.org>",
        .subject = "My own archive",
        .id = "g1@x",
        .day = 12,
        .body = "filed by me"},
       {.from = kAlice,
        .to = "Lena Maria Schmidt <lena@example.org>, nob@example.org, \"   \" <sp@example.org>, Fourth "
              "<four@example.org>",
        .subject = "Sent only",
        .id = "l1@x",
        .day = 19,
        .body = "outgoing only"}},
      "S");
  // b1 is dated the 4th and its reply b2 in the inbox the 5th, so date order and folder order
  // disagree. g1 repeats the message in Sent, id included.
  put("alice", "Archive",
      {{.from = "Eve <eve@example.org>", .subject = "Reply first", .id = "b1@x", .day = 4, .body = "the question"},
       {.from = "Ivy <ivy@example.org>", .subject = "From Ivy", .id = "f1@x", .day = 11, .body = "ivy archived"},
       {.from = kAlice,
        .to = "Jo <jo@example.org>",
        .subject = "My own archive",
        .id = "g1@x",
        .day = 12,
        .body = "filed by me"}},
      "S");
  put("alice", "Archive",
      {{.from = "Ned <ned@example.org>", .subject = "Starred archive", .id = "n1@x", .day = 20, .body = "keep this"}},
      "SF");
  // e2 refers to e1 in the inbox, which makes one conversation span both folders. The spam offer
  // refers to nothing and stands alone.
  put("alice", "Junk",
      {{.from = "Hal <hal@example.org>",
        .subject = "Re: In both",
        .id = "e2@x",
        .in_reply_to = "e1@x",
        .refs = "<e1@x>",
        .day = 10,
        .body = "twice filed again"},
       {.from = "Spammer <win@spam.example>",
        .subject = "Spam offer",
        .id = "i1@x",
        .day = 15,
        .body = "cheap offer"}});
  put("alice", "Junk",
      {{.from = "Spammer <win@spam.example>",
        .subject = "Starred spam",
        .id = "j1@x",
        .day = 16,
        .body = "starred offer"}},
      "F");
  // Its parent c1 is in the inbox, so this conversation is only partly in the trash.
  put("alice", "Trash",
      {{.from = "Fay <fay@example.org>",
        .subject = "Re: Starred report",
        .id = "c2@x",
        .in_reply_to = "c1@x",
        .refs = "<c1@x>",
        .day = 7,
        .body = "binned answer"}},
      "S");
  // Parent and reply are both here, so no copy of this conversation exists outside the trash.
  put("alice", "Trash",
      {{.from = "Kim <kim@example.org>", .subject = "Deleted", .id = "k1@x", .day = 17, .body = "gone"},
       {.from = "Kim <kim@example.org>",
        .subject = "Re: Deleted",
        .id = "k2@x",
        .in_reply_to = "k1@x",
        .refs = "<k1@x>",
        .day = 18,
        .body = "gone too"}},
      "SF");
  put("alice", "Work", {a1}, "S");  // a Gmail-style copy of a message the inbox holds
  // Replies to h1, which is written to INBOX/Projects below; the conversation is spread over two
  // labels and has no message in the inbox itself.
  put("alice", "Work",
      {{.from = "Kim <kim@example.org>",
        .subject = "Re: Projects",
        .id = "h2@x",
        .in_reply_to = "h1@x",
        .refs = "<h1@x>",
        .day = 14,
        .body = "project answer"}},
      "S");
  put("alice", "INBOX/Projects",
      {{.from = "Kim <kim@example.org>", .subject = "Projects", .id = "h1@x", .day = 13, .body = "project start"}});
  // The folder name is in modified UTF-7, IMAP's classic encoding for mailbox names, where &AOk-
  // stands for é.
  put("alice", "Caf&AOk-",
      {{.from = "Olga <olga@example.org>", .subject = "Café folder", .id = "o1@x", .day = 21, .body = "coffee"}});
  // carol
  const std::string carol_to = "Carol <carol@example.org>";
  put("carol", "INBOX",
      {{.from = "Pat <pat@example.org>",
        .to = carol_to,
        .subject = "Home one",
        .id = "p1@x",
        .day = 22,
        .body = "home unread"}});
  put("carol", "INBOX",
      {{.from = "Quinn <quinn@example.org>",
        .to = carol_to,
        .subject = "Home two",
        .id = "q1@x",
        .day = 23,
        .body = "home read"}},
      "S");
  put("carol", "Junk",
      {{.from = "Spammer <win@spam.example>",
        .to = carol_to,
        .subject = "Home spam",
        .id = "r1@x",
        .day = 24,
        .body = "carol offer"}});

  // Each account gets a single round, so every maildir has to be written before this loop.
  for (std::int64_t id : {1, 2}) {
    auto r = sync_account(*state_, id);
    ASSERT_TRUE(r) << "account " << id << ": " << error_text(r.error());
  }

  // What the sync does not write: the snooze timer's rows, and the composer's drafts and outbox.
  exec(
      fmt::format("INSERT INTO thread_state(account_id, thread_id, snooze_until, snooze_label) "
                  "SELECT account_id, thread_id, {}, 'Tomorrow' FROM messages WHERE subject='Snoozed'",
                  kSnoozeUntil));
  // The message dates from January 2023, but bumped_at is 25 January 2024, a day after the newest
  // mail of the fill (the 24th). Sorting by the bump therefore puts it first.
  exec(
      fmt::format("INSERT INTO thread_state(account_id, thread_id, snooze_until, snooze_label, bumped_at) "
                  "SELECT account_id, thread_id, NULL, '', {} FROM messages WHERE subject='Woken'",
                  kWokenAt));
  // Needs the synchronised messages. The subject must match exactly, so "Re: Plan" does not count.
  const std::string plan = conv("Plan");
  // Sets the account in one place, so the initialisers below leave it out.
  auto draft = [&](std::int64_t acc, drafts::Draft d) {
    d.acc = acc;
    return write_draft_json(d);
  };
  // Ids are given explicitly so that tests can name the rows. By updated, newest first, the drafts
  // run 4, 1, 2, 3.
  auto insert_draft = [&](std::int64_t id, std::int64_t acc, const std::string& data, std::int64_t updated) {
    auto g = db::lock_db(*state_->db);
    auto st = g->prepare("INSERT INTO drafts(id, account_id, data, updated) VALUES(?1, ?2, ?3, ?4)");
    ASSERT_TRUE(st);
    auto r = st->bind(1, id).bind(2, acc).bind(3, data).bind(4, updated).run();
    ASSERT_TRUE(r) << error_text(r.error());
  };
  insert_draft(1, 1,
               draft(1, {.id = 1,
                         .mode = "reply",
                         .conv = plan,
                         .to = "bob@example.org",
                         .subject = "Re: Plan",
                         .body_text = "> quoted\nmy draft reply text",
                         .updated = 1700000300}),
               1700000300);
  insert_draft(2, 1, draft(1, {.id = 2, .mode = "new", .updated = 1700000200}), 1700000200);
  // Belongs to account 2 but names a conversation of account 1. Its To field holds only a
  // separator and blanks, so it contains no address.
  insert_draft(3, 2,
               draft(2, {.id = 3,
                         .mode = "reply",
                         .conv = plan,
                         .to = " , ",
                         .subject = "other account",
                         .body_text = "from carol",
                         .attachments = {{"/tmp/x.pdf", "x.pdf", 3}},
                         .updated = 1700000100}),
               1700000100);
  // JSON cut off after the first field, with the latest time of the four drafts, so it comes first
  // in a newest-first order.
  insert_draft(4, 1, "{\"id\":4,", 1700000400);
  auto insert_outbox = [&](std::int64_t id, std::int64_t acc, const std::string& data, std::int64_t attempts,
                           const std::string& last_error) {
    auto g = db::lock_db(*state_->db);
    auto st = g->prepare(
        "INSERT INTO outbox(id, account_id, draft, send_at, attempts, last_error) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    ASSERT_TRUE(st);
    // send_at grows with the id, so row 3 gets 1700001003 and the rows are due in id order.
    auto r =
        st->bind(1, id).bind(2, acc).bind(3, data).bind(4, 1700001000 + id).bind(5, attempts).bind(6, last_error).run();
    ASSERT_TRUE(r) << error_text(r.error());
  };
  // Two recipients parted by a semicolon, then a trailing comma with nothing after it.
  insert_outbox(1, 1,
                draft(1, {.mode = "reply",
                          .conv = plan,
                          .to = "Bob <bob@example.org>; carol@example.org, ",
                          .subject = "Re: Plan",
                          .body_text = "sending reply"}),
                0, "");
  insert_outbox(2, 1, draft(1, {.mode = "fwd", .conv = plan, .to = "zed@example.org", .subject = "Fwd: Plan"}), 0, "");
  // The one outbox row with attempts and an error text; its subject is empty as well.
  insert_outbox(3, 2, draft(2, {.mode = "new", .to = "far@example.org", .subject = "", .body_text = "failed text"}), 2,
                "Sending failed: 550 refused");
  insert_outbox(4, 1, "not json", 0, "");
  ok_ = true;
}

// The failure message includes the SQL, since the callers build their statements as text. The
// ASSERT returns from this function only, and the caller carries on.
void ReadStore::exec(const std::string& sql) {
  auto g = db::lock_db(*state_->db);
  auto r = g->exec(sql);
  ASSERT_TRUE(r) << sql << ": " << error_text(r.error());
}

// Returns account and thread id joined by a colon: thread 7 of account 1 gives "1:7". Where
// several copies share the subject, the lowest row id decides. Without a match the test is marked
// failed and the result is empty.
std::string ReadStore::conv(const std::string& subject) {
  auto g = db::lock_db(*state_->db);
  auto st = g->prepare("SELECT account_id || ':' || thread_id FROM messages WHERE subject=?1 ORDER BY id LIMIT 1");
  if (!st) return "";
  st->bind(1, subject);
  auto row = st->step();
  EXPECT_TRUE(row && *row) << "no message " << subject;
  // The first test rules out an error from step, the second the absence of a row; a column may be
  // read only when both hold.
  return row && *row ? st->column_text(0) : "";
}

// Looks up like conv, but returns the row id, or 0 without a match. "Plan" is stored twice, for
// the inbox and for Work, and the lower id is returned.
std::int64_t ReadStore::message_row(const std::string& subject) {
  auto g = db::lock_db(*state_->db);
  auto st = g->prepare("SELECT id FROM messages WHERE subject=?1 ORDER BY id LIMIT 1");
  if (!st) return 0;
  st->bind(1, subject);
  auto row = st->step();
  EXPECT_TRUE(row && *row) << "no message " << subject;
  return row && *row ? st->column_int(0) : 0;
}

}  // namespace tovrel::testing
