// The commands the engine and the folder sync run on a signed-in session, against Dovecot.
#include "imap/session/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "harness/imap_fixture.h"
#include "imap/session/imap_error.h"

namespace tovrel::imap {
namespace {

using namespace std::chrono_literals;

// The server belongs to the base class, so it is up before `session` signs in, and the session is
// gone before the server stops.
class Session : public DovecotTest {
 protected:
  Session() : session(sign_in()) {}

  // UIDs of an answer, in answer order. Answers without UID are left out, as the folder sync
  // does: Dovecot tells of flag changes made elsewhere with such unsolicited FETCHes.
  static std::vector<std::uint32_t> uids_of(const std::vector<FetchedMessage>& messages) {
    std::vector<std::uint32_t> out;
    for (const auto& m : messages) {
      if (m.uid) out.push_back(*m.uid);
    }
    return out;
  }

  // In a fresh inbox message i gets UID i and sequence number i. The tests lean on this when they
  // compare UID 2 with test_message(2), so a test that delivers in another order has to work out
  // its own numbers.
  void deliver(int count) {
    for (int i = 1; i <= count; ++i) dovecot.deliver("alice", "INBOX", test_message(i));
  }

  std::unique_ptr<ImapSession> session;
};

TEST_F(Session, CapabilitiesNameWhatTheEngineLooksFor) {
  auto caps = session->capabilities();
  ASSERT_TRUE(caps) << error_text(caps.error());
  for (const char* name : {"MOVE", "CONDSTORE", "QRESYNC", "IDLE", "UIDPLUS", "SPECIAL-USE"}) {
    EXPECT_TRUE(caps->count(name)) << name;
  }
}

TEST_F(Session, ListShowsSpecialUseAttributesAndTheDelimiter) {
  auto listed = session->list("", "*");
  ASSERT_TRUE(listed) << error_text(listed.error());
  // Answers a pointer into `listed`, valid only while that result lives, or null when no mailbox
  // has exactly this name.
  auto find = [&](const std::string& name) -> const ListedMailbox* {
    for (const auto& m : *listed) {
      if (m.name == name) return &m;
    }
    return nullptr;
  };
  for (const auto& [name, use] : std::vector<std::pair<std::string, std::string>>{{"Sent", "\\Sent"},
                                                                                  {"Trash", "\\Trash"},
                                                                                  {"Drafts", "\\Drafts"},
                                                                                  {"Junk", "\\Junk"},
                                                                                  {"Archive", "\\Archive"}}) {
    const ListedMailbox* m = find(name);
    ASSERT_NE(m, nullptr) << name;
    // The attributes keep their leading backslash as the server sent them, so the expected values
    // need it too.
    EXPECT_NE(std::find(m->attributes.begin(), m->attributes.end(), use), m->attributes.end()) << name;
    EXPECT_EQ(m->delimiter, '/');
  }
  ASSERT_NE(find("INBOX"), nullptr);
}

// Names as a server may list them: modified UTF-7, quotes and backslashes, hierarchy.
const char* const kNames[] = {"T&AOQ-st", R"(Say "hi" \o)", "Projects/2024/Q1", "100% [done]", "Mixed Case &- Amp"};

// Names stay in the form they have on the wire: "T&AOQ-st" is not decoded, and quotes and
// backslashes are escaped when sent and unescaped when listed. A name taken from a LIST answer can
// therefore go into the next command unchanged.
TEST_F(Session, FolderNamesTravelBackExactlyAsListed) {
  for (const char* name : kNames) {
    auto created = session->create(name);
    ASSERT_TRUE(created) << name << ": " << error_text(created.error());
    auto subscribed = session->subscribe(name);
    ASSERT_TRUE(subscribed) << name << ": " << error_text(subscribed.error());
  }
  auto listed = session->list("", "*");
  ASSERT_TRUE(listed) << error_text(listed.error());
  for (const char* name : kNames) {
    EXPECT_TRUE(std::any_of(listed->begin(), listed->end(), [&](const ListedMailbox& m) { return m.name == name; }))
        << name;
    // Selecting by the same string shows that the name reaches the folder, not only that it looks
    // right in the list.
    auto selected = session->select(name, false);
    EXPECT_TRUE(selected) << name << ": " << error_text(selected.error());
  }
}

TEST_F(Session, AnEightBitNameGoesAsALiteralAndTheSessionStaysInStep) {
  // Dovecot wants modified UTF-7 and answers NO, which shows the literal arrived whole.
  auto created = session->create("T\xc3\xa4st");
  ASSERT_FALSE(created);
  EXPECT_TRUE(error_text(created.error()).starts_with("no response: ")) << error_text(created.error());
  // A literal is announced with its byte count, 5 for this name, since the umlaut takes two bytes.
  // With a wrong count the server would read the left-over bytes as the next command, or wait for
  // more, and this command would not get its answer.
  EXPECT_TRUE(session->capabilities());
}

TEST_F(Session, NamesWithLineBreaksOrNulAreRefusedBeforeAnythingIsSent) {
  // The last name needs its length spelled out: built from the bare literal, the string would end
  // at the NUL and become "Ev", a name that may be sent.
  for (const std::string bad : {std::string("Evil\r\nA1 DELETE INBOX"), std::string("Evil\n"), std::string("Evil\r"),
                                std::string("Ev\0il", 5)}) {
    // Turns a success into the text "sent", so that a name that slipped through fails the
    // comparison below with a readable message.
    auto error_of = [](const auto& r) { return r ? std::string("sent") : error_text(r.error()); };
    for (const std::string& e : {error_of(session->create(bad)), error_of(session->subscribe(bad)),
                                 error_of(session->select(bad, false)), error_of(session->examine(bad, true))}) {
      EXPECT_EQ(e, "a folder name cannot hold a line break or NUL byte");
    }
  }
  auto listed = session->list("", "*");
  ASSERT_TRUE(listed) << error_text(listed.error());
  EXPECT_EQ(listed->size(), 6u);  // INBOX and the special folders, nothing created
}

// The messages have UIDs 1 to 3, so UIDNEXT is 4. UIDVALIDITY has no fixed value to compare with,
// so the test asks only that it is not 0 and that both ways of opening the folder agree on it.
TEST_F(Session, SelectAndExamineTellTheFolderState) {
  deliver(3);
  auto with_condstore = session->select("INBOX", true);
  ASSERT_TRUE(with_condstore) << error_text(with_condstore.error());
  EXPECT_EQ(with_condstore->exists, 3u);
  EXPECT_EQ(with_condstore->uidnext, 4u);
  EXPECT_NE(with_condstore->uidvalidity, 0u);
  ASSERT_TRUE(with_condstore->highest_modseq);

  auto plain = session->examine("INBOX", false);
  ASSERT_TRUE(plain) << error_text(plain.error());
  EXPECT_EQ(plain->exists, 3u);
  EXPECT_EQ(plain->uidvalidity, with_condstore->uidvalidity);
  // The caller did not ask for CONDSTORE this time, so no mod-sequence is reported, even though
  // the same session got one for the same folder just before.
  EXPECT_FALSE(plain->highest_modseq);

  auto missing = session->select("Nowhere", true);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(error_text(missing.error()).starts_with("no response: ")) << error_text(missing.error());
}

// The order matters: the SELECT notes the highest mod-sequence first and only then does doveadm
// change message 2 from outside, so that this change alone lies above the noted value. With the
// two swapped, the fetch of changes would have nothing to find.
TEST_F(Session, FlagsAndTheirChangesSinceAModSequence) {
  deliver(3);
  auto selected = session->select("INBOX", true);
  ASSERT_TRUE(selected && selected->highest_modseq);
  dovecot.doveadm({"flags", "add", "-u", "alice", "\\Flagged \\Seen", "mailbox", "INBOX", "uid", "2"});

  auto all = session->uid_fetch_flags(SequenceSet::from(1), std::nullopt);
  ASSERT_TRUE(all) << error_text(all.error());
  EXPECT_EQ(uids_of(*all), (std::vector<std::uint32_t>{1, 2, 3}));
  // The lower-case spelling is on purpose: flags are matched without regard to case, so
  // "\\flagged" finds the "\\Flagged" that was set.
  EXPECT_TRUE((*all)[1].has_flag("\\flagged"));
  EXPECT_TRUE((*all)[1].has_flag("\\Seen"));
  EXPECT_FALSE((*all)[0].has_flag("\\Seen"));

  // With a mod-sequence given, only messages changed after it are answered: of the three, just UID
  // 2.
  auto changed = session->uid_fetch_flags(SequenceSet::from(1), *selected->highest_modseq);
  ASSERT_TRUE(changed) << error_text(changed.error());
  EXPECT_EQ(uids_of(*changed), (std::vector<std::uint32_t>{2}));
  // A message that came without a mod-sequence counts as 0 here and fails the comparison instead
  // of being read as if it had one.
  EXPECT_GT((*changed)[0].modseq.value_or(0), *selected->highest_modseq);
}

// Starts at 2 with no upper end, so of three messages the second and third are answered. The
// header is asked for as MESSAGE-ID but comes back spelled as in the message, followed by the
// blank line that ends a header block.
TEST_F(Session, SummariesBySequenceNumberOrUid) {
  deliver(3);
  ASSERT_TRUE(session->select("INBOX", false));
  auto by_seq = session->fetch_summaries(SequenceSet::from(2),
                                         {.by_uid = false, .internal_date = true, .header_fields = {"MESSAGE-ID"}});
  ASSERT_TRUE(by_seq) << error_text(by_seq.error());
  ASSERT_EQ(uids_of(*by_seq), (std::vector<std::uint32_t>{2, 3}));
  const FetchedMessage& m = (*by_seq)[0];
  EXPECT_EQ(m.seq, 2u);
  EXPECT_EQ(m.size, test_message(2).size());
  EXPECT_TRUE(m.internal_date);
  EXPECT_EQ(m.section, "Message-ID: <m2@example.org>\r\n\r\n");

  // The default options bring the flags but neither the date nor a header section, and fields that
  // were not asked for stay empty.
  auto by_uid = session->fetch_summaries(SequenceSet::range(1, 1), {});
  ASSERT_TRUE(by_uid) << error_text(by_uid.error());
  ASSERT_EQ(by_uid->size(), 1u);
  EXPECT_TRUE((*by_uid)[0].has_flags);
  EXPECT_FALSE((*by_uid)[0].internal_date);
  EXPECT_FALSE((*by_uid)[0].section);
}

// Summaries sent behind a body download arrive as fetch_summaries answers them, and the
// session is in step afterwards. The server may answer both at once, so the messages of both
// may come while the first answer is read: the caller tells them apart by UID.
TEST_F(Session, SummariesSentAheadBehindABodyDownloadAnswerAsFetchedOnTheirOwn) {
  deliver(5);
  ASSERT_TRUE(session->select("INBOX", false));
  auto alone = session->fetch_summaries(SequenceSet::range(1, 3),
                                        {.by_uid = true, .internal_date = true, .header_fields = {"MESSAGE-ID"}});
  ASSERT_TRUE(alone) << error_text(alone.error());

  // Both requests are sent before any answer is read, hence the count of 2 below. Their UID sets,
  // 4 to 5 and 1 to 3, do not overlap; if they did, a UID would no longer tell which request a
  // message answers.
  ASSERT_TRUE(session->send_body_fetch({SequenceSet::range(4, 5)}));
  ASSERT_TRUE(session->send_summary_fetch(SequenceSet::range(1, 3), {"MESSAGE-ID"}));
  EXPECT_EQ(session->body_fetches_waiting(), 2u);
  std::map<std::uint32_t, FetchedMessage> got;
  // `emplace` keeps the first message stored for a UID and drops a later one, so a flag update
  // that comes afterwards cannot replace the full answer. Messages without a UID are skipped, as
  // in uids_of.
  auto keep = [&](FetchedMessage&& m) -> Result<void> {
    if (m.uid) got.emplace(*m.uid, std::move(m));
    return {};
  };
  // One read for each request sent. The first may already hand over messages of the second, so the
  // map is checked only after both.
  ASSERT_TRUE(session->read_body_fetch(keep));
  ASSERT_TRUE(session->read_body_fetch(keep));
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[4].section, test_message(4));
  EXPECT_EQ(got[5].section, test_message(5));
  for (const FetchedMessage& a : *alone) {
    const FetchedMessage& m = got[*a.uid];
    EXPECT_EQ(m.size, a.size);
    EXPECT_EQ(m.internal_date, a.internal_date);
    EXPECT_EQ(m.flags, a.flags);
    EXPECT_EQ(m.section, a.section);
  }
  EXPECT_EQ(got[2].section, "Message-ID: <m2@example.org>\r\n\r\n");

  // A name that is no atom goes quoted.
  ASSERT_TRUE(session->send_summary_fetch(SequenceSet::range(2, 2), {"Message-ID", "X (odd)"}));
  // Needed because `emplace` does not overwrite: with the old entry for UID 2 still in the map,
  // the check below would look at the earlier answer and pass whatever came now.
  got.clear();
  ASSERT_TRUE(session->read_body_fetch(keep));
  EXPECT_EQ(got[2].section, "Message-ID: <m2@example.org>\r\n\r\n");

  // A header name that cannot travel as a quoted string is refused before anything is sent.
  for (const char* name : {"X-A\r\nB", "X-\xc3\xa9"}) {
    EXPECT_FALSE(session->send_summary_fetch(SequenceSet::range(1, 1), {name}));
  }
  // A refused request must not be counted as sent: a caller reading one answer for each waiting
  // request would otherwise wait for one that never comes.
  EXPECT_EQ(session->body_fetches_waiting(), 0u);
  auto after = session->uid_fetch_flags(SequenceSet::from(1), std::nullopt);
  ASSERT_TRUE(after) << error_text(after.error());
  EXPECT_EQ(after->size(), 5u);
}

// Message 1 is left out of the request, so the handler must see UIDs 2 and 3 only. The large body
// is 3 MB and stands before a small one, so bytes lost or left over at its end would show in
// message 3.
TEST_F(Session, BodiesArriveWholeOneMessageAtATime) {
  const std::string big = std::string(3 << 20, 'x') + "\r\n";  // past libetpan's buffers
  dovecot.deliver("alice", "INBOX", test_message(1));
  dovecot.deliver("alice", "INBOX", test_message(2, big));
  dovecot.deliver("alice", "INBOX", test_message(3));
  ASSERT_TRUE(session->select("INBOX", false));

  std::vector<FetchedMessage> got;
  auto r = session->uid_fetch_bodies(SequenceSet::of(std::vector<std::uint32_t>{2, 3}),
                                     [&](FetchedMessage&& m) -> Result<void> {
                                       got.push_back(std::move(m));
                                       return {};
                                     });
  ASSERT_TRUE(r) << error_text(r.error());
  ASSERT_EQ(uids_of(got), (std::vector<std::uint32_t>{2, 3}));
  EXPECT_EQ(got[0].section, test_message(2, big));
  EXPECT_EQ(got[1].section, test_message(3));
  EXPECT_TRUE(got[1].internal_date);
  EXPECT_TRUE(got[1].has_flags);
}

// The handler fails on the first of three messages and must not be called again, and its own error
// comes back unchanged. The server sends the other two all the same, so they have to be read off
// the connection before the next command can find its own answer.
TEST_F(Session, AHandlerErrorEndsTheDownloadAndTheSessionGoesOn) {
  deliver(3);
  ASSERT_TRUE(session->select("INBOX", false));
  int calls = 0;
  auto r = session->uid_fetch_bodies(SequenceSet::from(1), [&](FetchedMessage&&) -> Result<void> {
    ++calls;
    return fail("disk full");
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()), "disk full");
  EXPECT_EQ(calls, 1);
  auto after = session->uid_fetch_flags(SequenceSet::from(1), std::nullopt);
  ASSERT_TRUE(after) << error_text(after.error());
  EXPECT_EQ(after->size(), 3u);
}

TEST_F(Session, SearchAnswersTheUidsThatStillExist) {
  deliver(4);
  // UIDs are not handed out again: after 2 is removed the others keep theirs, and the search
  // answers 1, 3 and 4, where sequence numbers would have closed the gap.
  dovecot.doveadm({"expunge", "-u", "alice", "mailbox", "INBOX", "uid", "2"});
  ASSERT_TRUE(session->select("INBOX", false));
  auto found = session->uid_search(SequenceSet::from(1));
  ASSERT_TRUE(found) << error_text(found.error());
  EXPECT_EQ(*found, (std::vector<std::uint32_t>{1, 3, 4}));
  auto none = session->uid_search(SequenceSet::from(10));
  ASSERT_TRUE(none) << error_text(none.error());
  // The ends of an IMAP range may come in either order, and "*" is 4 here, so "10:*" means 4 to
  // 10. An empty answer is accepted as well, so callers must be ready for a UID below the one they
  // asked from.
  EXPECT_TRUE(none->empty() || *none == std::vector<std::uint32_t>{4});  // "10:*" includes the highest UID
}

// Running out of time is an ordinary outcome and no error. No folder is selected beforehand, as
// wait_in_idle selects the inbox itself.
TEST_F(Session, IdleEndsWhenTheWaitRunsOut) {
  WakeSignal wake;
  auto r = session->wait_in_idle(200ms, wake);
  ASSERT_TRUE(r) << error_text(r.error());
  EXPECT_EQ(*r, IdleOutcome::kTimedOut);
}

// The limit of five minutes is far longer than the test should take, so a wait that missed the
// wake-up shows as a different outcome, not as a lucky timeout.
TEST_F(Session, IdleEndsAtOnceOnAWakeUp) {
  WakeSignal wake;
  std::atomic<bool> idling{false};
  std::thread waker([&] {
    idling = dovecot.wait_sent("+ idling");  // the wake-up comes while the session waits in IDLE
    // Sent even if the server was never seen idling, so that the main thread does not sit out the
    // five minutes. The check of `idling` then reports what went wrong.
    wake.notify();
  });
  auto r = session->wait_in_idle(std::chrono::minutes(5), wake);
  // Joined before the first ASSERT, since a failing ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the whole process.
  waker.join();
  ASSERT_TRUE(idling);
  ASSERT_TRUE(r) << error_text(r.error());
  EXPECT_EQ(*r, IdleOutcome::kWoken);
  EXPECT_FALSE(wake.consume());  // the wake-up was taken
  // A wake-up sent before the wait ends it too.
  wake.notify();
  // The signal keeps a notify that nobody was waiting for, so a wake-up that falls between two
  // waits is not lost.
  r = session->wait_in_idle(std::chrono::minutes(5), wake);
  ASSERT_TRUE(r) << error_text(r.error());
  EXPECT_EQ(*r, IdleOutcome::kWoken);
}

TEST_F(Session, IdleHearsOfNewMail) {
  WakeSignal wake;
  std::atomic<bool> idling{false};
  std::thread mail([&] {
    idling = dovecot.wait_sent("+ idling");  // the mail arrives while the session waits in IDLE
    dovecot.deliver("alice", "INBOX", test_message(1));
  });
  auto r = session->wait_in_idle(std::chrono::minutes(5), wake);
  mail.join();
  ASSERT_TRUE(idling);
  ASSERT_TRUE(r) << error_text(r.error());
  EXPECT_EQ(*r, IdleOutcome::kChanged);
  // The session is in step afterwards.
  auto selected = session->select("INBOX", false);
  // To get here the client had to end IDLE and read that command's answer to its end; otherwise
  // the SELECT would meet replies meant for the IDLE.
  ASSERT_TRUE(selected) << error_text(selected.error());
  EXPECT_EQ(selected->exists, 1u);
}

// Mail that comes or goes while the engine is out of IDLE (in its round) is never announced by
// the IDLE that follows: the server only tells of changes after the SELECT. The inbox as the
// last synchronisation saw it tells it instead.
struct SinceSeenCase {
  // `change` is a plain function pointer, so the lambdas in the table cannot capture anything and
  // get the test's Dovecot as their argument.
  const char* name;
  void (*change)(testing::Dovecot&);
  IdleOutcome outcome;
};

void PrintTo(const SinceSeenCase& c, std::ostream* os) { *os << c.name; }

// Two messages are in the inbox when it is seen. An arrival makes the count 3 and UIDNEXT 4; a
// removal makes the count 1 and leaves UIDNEXT at 3, so a look at UIDNEXT alone would miss it.
const SinceSeenCase kSinceSeen[] = {
    {"nothing happened", [](testing::Dovecot&) {}, IdleOutcome::kTimedOut},
    {"a message arrived", [](testing::Dovecot& d) { d.deliver("alice", "INBOX", test_message(3)); },
     IdleOutcome::kChanged},
    {"a message was removed",
     [](testing::Dovecot& d) {
       d.doveadm({"expunge", "-u", "alice", "mailbox", "INBOX", "uid", "1"});
     },
     IdleOutcome::kChanged},
};

class IdleSinceSeen : public Session, public ::testing::WithParamInterface<SinceSeenCase> {};

TEST_P(IdleSinceSeen, AnInboxChangedSinceItWasSeenIsNewsAtOnce) {
  deliver(2);
  auto seen = session->select("INBOX", /*condstore=*/true);
  ASSERT_TRUE(seen) << error_text(seen.error());
  ASSERT_TRUE(session->select("Sent", false));  // the round goes on to its other folders
  // The change happens while Sent is selected, so the server does not announce it for the inbox,
  // and the SELECT that opens the wait already shows the new state. Only the comparison with
  // `seen` can tell that something is new.
  GetParam().change(dovecot);
  WakeSignal wake;
  // Unchanged, the wait runs its course in IDLE; changed, it is news although the server
  // sends nothing during the wait.
  auto r = session->wait_in_idle(1s, wake, mark_of(*seen));
  ASSERT_TRUE(r) << error_text(r.error());
  EXPECT_EQ(*r, GetParam().outcome);
  // The session stays usable, with the inbox selected.
  auto after = session->fetch_summaries(SequenceSet::from(1), {});
  ASSERT_TRUE(after) << error_text(after.error());
}

INSTANTIATE_TEST_SUITE_P(Imap, IdleSinceSeen, ::testing::ValuesIn(kSinceSeen), [](const auto& info) {
  // Test names in gtest may hold only letters, digits and underscores, so "a message arrived"
  // becomes "a_message_arrived".
  std::string n = info.param.name;
  std::replace(n.begin(), n.end(), ' ', '_');
  return n;
});

// The session is of no use after a logout: the next command must come back with an error instead
// of hanging or signing in again.
TEST_F(Session, LogoutEndsTheConnection) {
  ASSERT_TRUE(session->logout());
  auto after = session->capabilities();
  ASSERT_FALSE(after);
}

// ---- what Dovecot will not do, from a scripted server ----------------------------------------

using testing::ScriptServer;
using Step = ScriptServer::Step;

class ScriptedSession : public ::testing::Test {
 protected:
  std::unique_ptr<ImapSession> sign_in(const ScriptServer& server, const char* security = "ssl") {
    ImapAccount a;
    a.username = "alice";
    a.host = "localhost";
    a.port = server.port();
    a.security = security;
    auto s = connect_imap(a, "secret");
    EXPECT_TRUE(s) << error_text(s.error());
    // ASSERT cannot be used in a function that returns a value, so a failed sign-in is noted by
    // the EXPECT and answered with null. Each caller has to check for null before it uses the
    // session.
    return s ? std::move(*s) : nullptr;
  }

  testing::TestCa ca;
  testing::TrustFile trust{ca.ca_file()};
};

// The plain greeting offers STARTTLS and XFORGED, which anyone on the way could have written, and
// neither may show up in the result. The set has to come from the CAPABILITY command sent through
// TLS, the third recorded line after STARTTLS and LOGIN. Names are put in upper case, so "move" is
// found as "MOVE".
TEST_F(ScriptedSession, CapabilitiesAfterStarttlsAreTheServersAnswerThroughTls) {
  ScriptServer server(
      {Step::send("* OK [CAPABILITY IMAP4rev1 STARTTLS XFORGED] hi\r\n"), Step::expect_line(),
       Step::send("{tag} OK go ahead\r\n"), Step::tls(), Step::expect_line(), Step::send("{tag} OK in\r\n"),
       Step::expect_line(), Step::send("* CAPABILITY IMAP4rev1 IDLE move\r\n{tag} OK done\r\n"), Step::hold()},
      &ca);
  auto session = sign_in(server, "starttls");
  ASSERT_NE(session, nullptr);
  auto caps = session->capabilities();
  ASSERT_TRUE(caps) << error_text(caps.error());
  EXPECT_EQ(*caps, (std::set<std::string>{"IMAP4REV1", "IDLE", "MOVE"}));
  EXPECT_TRUE(server.lines().at(2).ends_with(" CAPABILITY"));
}

TEST_F(ScriptedSession, AServerThatStopsAnsweringRunsIntoTheReadLimit) {
  ScriptServer server(signed_in_then({Step::expect_line(), Step::hold()}), &ca);
  auto session = sign_in(server);
  ASSERT_NE(session, nullptr);
  // Set after the sign-in, so the short limit cannot cut that off. The server reads the command
  // and keeps the connection open in silence, so only the limit ends the wait, and the result is a
  // timeout, not a connection error.
  session->set_read_limit(200ms);
  auto caps = session->capabilities();
  ASSERT_FALSE(caps);
  EXPECT_EQ(error_text(caps.error()), "Connection timed out");
  EXPECT_FALSE(caps.error().is_connection());
}

const char* const kSelectAnswer = "* 0 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n{tag} OK [READ-WRITE] selected\r\n";

// What the server does once it has read IDLE, and how the error must be classed. The SELECT that
// comes before is answered the same way in each case.
struct IdleFailureCase {
  const char* name;
  std::vector<Step> answer_to_idle;
  std::string error;  // empty: any text
  bool connection_error;
};
void PrintTo(const IdleFailureCase& c, std::ostream* os) { *os << c.name; }

const IdleFailureCase kIdleFailures[] = {
    // The engine then stops using IDLE; a lost connection only makes it reconnect.
    {"answered_no",
     {Step::send("{tag} NO IDLE is switched off\r\n"), Step::hold()},
     "no response: IDLE is switched off",
     false},
    {"cut_off_while_idling", {Step::send("+ idling\r\n"), Step::close()}, "", true},
};

class IdleFailure : public ScriptedSession, public ::testing::WithParamInterface<IdleFailureCase> {};

TEST_P(IdleFailure, TellsALostConnectionFromARefusal) {
  // wait_in_idle selects the inbox before it idles, so the script first serves that SELECT, then
  // reads the IDLE line and goes on with the steps of the case.
  std::vector<Step> script{Step::expect_line(), Step::send(kSelectAnswer), Step::expect_line()};
  script.insert(script.end(), GetParam().answer_to_idle.begin(), GetParam().answer_to_idle.end());
  ScriptServer server(signed_in_then(script), &ca);
  auto session = sign_in(server);
  ASSERT_NE(session, nullptr);
  WakeSignal wake;
  auto r = session->wait_in_idle(std::chrono::minutes(1), wake);
  ASSERT_FALSE(r);
  if (!GetParam().error.empty()) EXPECT_EQ(error_text(r.error()), GetParam().error);
  EXPECT_EQ(is_connection_error(r.error()), GetParam().connection_error) << error_text(r.error());
  EXPECT_TRUE(server.lines().at(1).ends_with(R"( SELECT "INBOX")")) << server.lines().at(1);
  EXPECT_TRUE(server.lines().at(2).ends_with(" IDLE")) << server.lines().at(2);
}

INSTANTIATE_TEST_SUITE_P(Imap, IdleFailure, ::testing::ValuesIn(kIdleFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovrel::imap
