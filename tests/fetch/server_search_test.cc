// Server search: the criteria on the wire (a scripted server) and the download of what the
// store lacks (Dovecot).
#include <gtest/gtest.h>

#include <algorithm>

#include "db/messages.h"
#include "fetch/fetch_fixture.h"
#include "fetch/server_search.h"

namespace tovrel::fetch {
namespace {

using testing::ScriptServer;
using Step = ScriptServer::Step;

// A session signed in to the scripted server as alice.
Result<std::unique_ptr<imap::ImapSession>> sign_in(const ScriptServer& server) {
  // The server is built with a test CA, and the callers keep a TrustFile for that CA alive while
  // the TLS connection is made.
  imap::ImapAccount a;
  a.username = "alice";
  a.host = "localhost";
  a.port = server.port();
  a.security = "ssl";
  return imap::connect_imap(a, "secret");
}

struct WireCase {
  std::string key;
  std::string text;
  std::vector<std::string> lines;  // what the server reads after the sign-in, tags stripped
  // Whether the text travels as an IMAP literal, which the client sends only after the server's
  // "+" line.
  bool literal;
};

// Quoted text gets a backslash before each quote and backslash. A literal's length counts bytes,
// not characters: the accented word has four letters but five bytes, hence {5}.
const WireCase kWire[] = {
    {"TEXT", "cafe", {"UID SEARCH TEXT \"cafe\""}, false},
    {"TEXT", "a\"b\\c", {"UID SEARCH TEXT \"a\\\"b\\\\c\""}, false},
    {"TEXT", "caf\xc3\xa9", {"UID SEARCH CHARSET UTF-8 TEXT {5}", "caf\xc3\xa9"}, true},
    {"X-GM-RAW", "has words", {"UID SEARCH X-GM-RAW \"has words\""}, false},
};

TEST(ServerSearchWire, SevenBitTextIsQuotedAndOtherTextALiteralInUtf8) {
  testing::TestCa ca;
  testing::TrustFile trust{ca.ca_file()};
  for (const WireCase& c : kWire) {
    std::vector<Step> rest{Step::expect_line()};
    // For a literal the script must answer the first line with "+" and then read a second one;
    // without that the client would wait for permission to go on.
    if (c.literal) {
      rest.push_back(Step::send("+ go on\r\n"));
      rest.push_back(Step::expect_line());
    }
    rest.push_back(Step::send("* SEARCH 4 9\r\n{tag} OK done\r\n"));
    rest.push_back(Step::hold());
    ScriptServer server(imap::signed_in_then(rest), &ca);
    auto session = sign_in(server);
    ASSERT_TRUE(session) << error_text(session.error());
    auto uids = (*session)->uid_search_text(c.key, c.text);
    ASSERT_TRUE(uids) << c.text << ": " << error_text(uids.error());
    EXPECT_EQ(*uids, (std::vector<std::uint32_t>{4, 9}));
    const auto lines = server.lines();
    // The sign-in leaves one recorded line at index 0, so the search begins at index 1.
    ASSERT_EQ(lines.size(), 1 + c.lines.size()) << c.text;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      std::string line = lines[1 + i];
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      // Only the command's first line starts with the client's tag, which is cut off up to the
      // first space. A literal's own line has none and is compared whole.
      if (i == 0) line = line.substr(line.find(' ') + 1);
      EXPECT_EQ(line, c.lines[i]) << c.text;
    }
  }
}

TEST(ServerSearchWire, TextWithALineBreakIsNeverSent) {
  testing::TestCa ca;
  testing::TrustFile trust{ca.ca_file()};
  ScriptServer server(imap::signed_in_then({Step::hold()}), &ca);
  auto session = sign_in(server);
  ASSERT_TRUE(session);
  // A line break inside the text would end the command, and the server would read the rest as a
  // command of its own. The call must fail before anything is written, so the sign-in stays the
  // only line recorded.
  EXPECT_FALSE((*session)->uid_search_text("TEXT", "x\r\nA1 DELETE INBOX"));
  EXPECT_EQ(server.lines().size(), 1u);
}

class ServerSearchTest : public FetchTest {};

TEST_F(ServerSearchTest, DownloadsTheNextThirtyNewestMissingMatches) {
  std::vector<std::string> mails;
  for (int n = 1; n <= 45; ++n) mails.push_back(imap::test_message(n, "needle in hay"));
  mails.push_back(imap::test_message(46, "nothing here"));
  dovecot.write_maildir("alice", "INBOX", mails);
  synced("INBOX", "inbox");
  // The store forgets the older ones, as if they had never been synchronised.
  t.exec("DELETE FROM msg_fts WHERE rowid IN (SELECT id FROM messages WHERE uid<=35)");
  // The search rows go first because their subquery reads the rows deleted here. Messages 36 to 46
  // stay, 11 in all.
  t.exec("DELETE FROM messages WHERE uid<=35");
  // Drops the events of the synchronisation, so that the names checked below come from the search.
  handle->clear();

  auto found = server_search(t.db(), t.state->app, "needle from:bob is:unread");
  ASSERT_TRUE(found) << error_text(found.error());
  // Messages 1 to 35 match and are missing. The newest 30 of them are 6 to 35, so the lowest
  // stored uid becomes 6 and the store holds 11 + 30 = 41.
  EXPECT_EQ(*found, 30);
  auto uids = stored_uids("INBOX");
  EXPECT_EQ(uids.front(), 6u);
  EXPECT_EQ(uids.size(), 41u);
  // One event for the whole batch, not one for each message.
  EXPECT_EQ(handle->names(), std::vector<std::string>{"mail-changed"});
  EXPECT_EQ(column("INBOX", 6, "seen"), "0");

  found = server_search(t.db(), t.state->app, "needle");
  ASSERT_TRUE(found);
  // What the first search left over: messages 1 to 5.
  EXPECT_EQ(*found, 5);
  handle->clear();
  found = server_search(t.db(), t.state->app, "needle");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, 0);
  // A search that stores nothing must not announce a change.
  EXPECT_TRUE(handle->names().empty());
}

TEST_F(ServerSearchTest, FindsNonAsciiWordsAndSkipsJunk) {
  dovecot.write_maildir("alice", "INBOX", {imap::test_message(1, "un caf\xc3\xa9 cr\xc3\xa8me")});
  dovecot.write_maildir("alice", "Junk", {imap::test_message(2, "un caf\xc3\xa9 aussi")});
  auto found = server_search(t.db(), t.state->app, "caf\xc3\xa9");
  ASSERT_TRUE(found) << error_text(found.error());
  // Neither folder was synchronised, so both messages are missing from the store; 1 means the one
  // in Junk was left out.
  EXPECT_EQ(*found, 1);
  EXPECT_EQ(t.value("SELECT subject FROM messages"), "message 1");
}

TEST_F(ServerSearchTest, OperatorsAloneContactNoServerAndFailuresNameTheirAccount) {
  dovecot.stop();
  auto none = server_search(t.db(), t.state->app, "from:bob is:unread");
  ASSERT_TRUE(none) << error_text(none.error());
  // The server is stopped, so any contact would have failed. Operators alone leave no words to
  // send, and the answer is a plain 0.
  EXPECT_EQ(*none, 0);
  auto failed = server_search(t.db(), t.state->app, "needle");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(error_text(failed.error()).starts_with("Work: Cannot reach")) << error_text(failed.error());
}

}  // namespace
}  // namespace tovrel::fetch
