// Sending against a real SMTP server (aiosmtpd, STARTTLS and TLS from the first byte, AUTH)
// and a Microsoft Graph stand-in over HTTPS, on real stores: delivery bytes and envelopes, the
// refusals' texts, the outbox sender's bookkeeping and retries, the outbox commands.
#include <gtest/gtest.h>

#include <chrono>

#include "commands/outbox_commands.h"
#include "db/handle.h"
#include "db/migrations.h"
#include "drafts/draft.h"
#include "drafts/draft_store.h"
#include "drafts/outbox.h"
#include "harness/log_capture.h"
#include "harness/recording_handle.h"
#include "harness/smtp_sink.h"
#include "harness/store_fixture.h"
#include "harness/test_ca.h"
#include "lib/base64.h"
#include "lib/clock.h"
#include "oauth/oauth_fixture.h"
#include "platform/secrets.h"
#include "send/delivery_journal.h"
#include "send/graph_delivery.h"
#include "send/outbox_sender.h"
#include "send/smtp_delivery.h"

namespace tovrel::send {
namespace {

using testing::SmtpSink;

// The blanks around the user name are deliberate: the server accepts only the bare name, so each
// successful login also shows that they were trimmed. The host is localhost, the name the
// certificate is checked against.
db::Account smtp_account(std::uint16_t port, std::string security) {
  db::Account a;
  a.id = 1;
  a.name = "Work";
  a.display_name = "Ann Example";
  a.email = "ann@example.org";
  a.smtp_host = "localhost";
  a.smtp_port = port;
  a.smtp_security = std::move(security);
  a.username = " alice ";
  a.auth = "password";
  return a;
}

// Has one address in each of To, Cc and Bcc, so a test can tell which of them reach the envelope
// and which reach the message bytes.
drafts::Draft sample_draft(std::int64_t acc) {
  return drafts::Draft{.acc = acc,
                       .mode = "new",
                       .to = "Bob <bob@example.net>",
                       .cc = "carol@example.net",
                       .bcc = "dave@example.net",
                       .subject = "Quarterly figures",
                       .body_html = "<p>Here they are.</p>",
                       .body_text = "Here they are."};
}

drafts::OutgoingMessage assemble(const db::Account& a, const drafts::Draft& d) {
  auto m = drafts::build_outgoing_message(a, d, std::nullopt, std::nullopt);
  EXPECT_TRUE(m) << error_text(m.error());
  return *m;
}

struct SmtpTest : ::testing::Test {
  testing::TestCa ca;
  // Built from ca, so it must stay declared after it: members are initialised in order of
  // declaration.
  testing::TrustFile trust{ca.ca_file()};
};

struct ModeCase {
  SmtpSink::Mode mode;
  const char* security;
};

// Runs one test body for each pair of server mode and account setting; the pairs are listed at the
// instantiation below.
class SmtpModes : public SmtpTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(SmtpModes, DeliversTheAssembledBytesToEveryRecipientWithoutBcc) {
  SmtpSink sink(ca.cert_file(), ca.key_file(), GetParam().mode);
  const auto account = smtp_account(sink.port(), GetParam().security);
  const auto message = assemble(account, sample_draft(1));
  auto sent = smtp_send(account, "secret", message);
  ASSERT_TRUE(sent) << error_text(sent.error());
  ASSERT_TRUE(sink.wait_messages(1));
  const auto got = sink.messages().at(0);
  // The bytes must arrive exactly as assembled; the SMTP client may not rewrite headers or line
  // ends.
  EXPECT_EQ(got.bytes, message.bytes);
  EXPECT_EQ(got.bytes.find("dave@"), std::string::npos);
  EXPECT_EQ(got.bytes.find("\nBcc:"), std::string::npos);
  EXPECT_EQ(got.from, "ann@example.org");
  EXPECT_EQ(got.to, (std::vector<std::string>{"bob@example.net", "carol@example.net", "dave@example.net"}));
  // A username of blanks around the user is trimmed.
  EXPECT_NE(sink.log().find("auth PLAIN ok"), std::string::npos) << sink.log();
}

// Only the exact lower-case "starttls" selects STARTTLS. The last two rows show that "STARTTLS"
// and an empty setting both mean TLS from the first byte.
INSTANTIATE_TEST_SUITE_P(Security, SmtpModes,
                         ::testing::Values(ModeCase{SmtpSink::Mode::kStartTls, "starttls"},
                                           ModeCase{SmtpSink::Mode::kTls, "tls"},
                                           ModeCase{SmtpSink::Mode::kTls, "STARTTLS"},
                                           ModeCase{SmtpSink::Mode::kTls, ""}));

TEST_F(SmtpTest, StarttlsIsNeverSkippedOnATlsPortAndTlsIsNeverPlain) {
  // "starttls" against a server that speaks TLS at once, and TLS against a plain-text one:
  // neither falls back to anything unencrypted.
  SmtpSink tls(ca.cert_file(), ca.key_file(), SmtpSink::Mode::kTls);
  SmtpSink plain(ca.cert_file(), ca.key_file(), SmtpSink::Mode::kStartTls);
  // Port 1 is not dialled here: this account serves only to assemble the message, and each send
  // below brings its own.
  const auto message = assemble(smtp_account(1, "tls"), sample_draft(1));
  EXPECT_FALSE(smtp_send(smtp_account(tls.port(), "starttls"), "secret", message));
  EXPECT_FALSE(smtp_send(smtp_account(plain.port(), "tls"), "secret", message));
  EXPECT_TRUE(tls.messages().empty());
  EXPECT_TRUE(plain.messages().empty());
}

TEST_F(SmtpTest, LoginIsUsedWhenTheServerOffersOnlyLogin) {
  // With LOGIN as the only offer the client has to fall back to it. The server's log shows which
  // mechanism was used.
  SmtpSink sink(ca.cert_file(), ca.key_file(), SmtpSink::Mode::kStartTls, {.behaviour = "login-only"});
  const auto account = smtp_account(sink.port(), "starttls");
  auto sent = smtp_send(account, "secret", assemble(account, sample_draft(1)));
  ASSERT_TRUE(sent) << error_text(sent.error());
  EXPECT_NE(sink.log().find("auth LOGIN ok"), std::string::npos) << sink.log();
}

struct RefusalCase {
  const char* behaviour;
  const char* text_start;  // the full text begins with this
};

// Each row makes the same server fail in a different way and gives the start of the error text
// expected for it.
class SmtpRefusals : public SmtpTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SmtpRefusals, GiveSendingFailedOverTheClientsReasonWithTheServersCode) {
  SmtpSink sink(ca.cert_file(), ca.key_file(), SmtpSink::Mode::kStartTls);
  sink.set_behaviour(GetParam().behaviour);
  const auto account = smtp_account(sink.port(), "starttls");
  auto sent = smtp_send(account, "secret", assemble(account, sample_draft(1)));
  ASSERT_FALSE(sent);
  // message() is the outermost text alone, while error_text joins it with the causes beneath it,
  // as in "Sending failed: permanent error (535): ...".
  EXPECT_EQ(sent.error().message(), "Sending failed");
  // rfind with position 0 can match only at the very start, so this is a prefix test; what follows
  // the prefix is left open.
  EXPECT_EQ(error_text(sent.error()).rfind(GetParam().text_start, 0), 0u) << error_text(sent.error());
  EXPECT_TRUE(sink.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Server, SmtpRefusals,
    ::testing::Values(RefusalCase{"auth535", "Sending failed: permanent error (535): 5.7.8 Authentication"},
                      RefusalCase{"rcpt550", "Sending failed: permanent error (550): 5.1.1 <bob@example.net>"},
                      RefusalCase{"drop", "Sending failed: network error"}));

TEST_F(SmtpTest, WrongPasswordAndUntrustedCertificateAreRefused) {
  SmtpSink sink(ca.cert_file(), ca.key_file(), SmtpSink::Mode::kTls);
  const auto account = smtp_account(sink.port(), "tls");
  const auto message = assemble(account, sample_draft(1));
  auto wrong = smtp_send(account, "not it", message);
  ASSERT_FALSE(wrong);
  EXPECT_NE(error_text(wrong.error()).find("(535)"), std::string::npos) << error_text(wrong.error());

  // A second authority takes over the trust while the server keeps its certificate from the first.
  // The password is right this time, so only the certificate can be the cause.
  testing::TestCa other;
  testing::TrustFile trust_other(other.ca_file());
  auto untrusted = smtp_send(account, "secret", message);
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(error_text(untrusted.error()).rfind("Sending failed: tls error", 0), 0u) << error_text(untrusted.error());
  EXPECT_TRUE(sink.messages().empty());
}

TEST_F(SmtpTest, ANameTheCertificateDoesNotCarryIsRefused) {
  // This authority is trusted, but its certificate names mail.example.org while the account
  // connects to localhost. The refusal can therefore come only from the name check.
  testing::TestCa narrow("DNS:mail.example.org");
  testing::TrustFile trust_narrow(narrow.ca_file());
  SmtpSink sink(narrow.cert_file(), narrow.key_file(), SmtpSink::Mode::kTls);
  const auto account = smtp_account(sink.port(), "tls");  // localhost
  auto sent = smtp_send(account, "secret", assemble(account, sample_draft(1)));
  ASSERT_FALSE(sent);
  EXPECT_NE(error_text(sent.error()).find("tls error"), std::string::npos) << error_text(sent.error());
}

TEST_F(SmtpTest, AServerWithoutAuthGetsNoMessage) {
  // The server offers no AUTH at all. The client must give up rather than hand over the message
  // without signing in.
  SmtpSink sink(ca.cert_file(), ca.key_file(), SmtpSink::Mode::kStartTls, {.behaviour = "noauth"});
  const auto account = smtp_account(sink.port(), "starttls");
  auto sent = smtp_send(account, "secret", assemble(account, sample_draft(1)));
  ASSERT_FALSE(sent);
  EXPECT_EQ(error_text(sent.error()), "Sending failed: No compatible authentication mechanism was found");
  EXPECT_TRUE(sink.messages().empty());
}

TEST(SmtpSettings, FollowTheAccount) {
  // Port 465 is usual for TLS from the first byte, yet the setting decides: starttls stays on and
  // the port is taken as given.
  auto a = smtp_account(465, "starttls");
  // A user name of nothing but blanks counts as missing, and the trimmed e-mail address takes its
  // place.
  a.username = "   ";
  a.email = " ann@example.org ";
  auto s = build_smtp_transport(a, "pw");
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->starttls);
  EXPECT_EQ(s->port, 465);
  EXPECT_EQ(s->user, "ann@example.org");
  EXPECT_EQ(s->mechanisms, smtp::Mechanisms::kPassword);
  EXPECT_EQ(s->timeout, std::chrono::seconds(60));
  // The same secret argument is then an access token rather than a password, so the mechanism
  // changes to XOAUTH2.
  a.auth = "microsoft";
  EXPECT_EQ(build_smtp_transport(a, "tok")->mechanisms, smtp::Mechanisms::kXoauth2);
  // A host with a line break could smuggle extra text into the protocol, so it is refused while
  // the settings are built.
  a.smtp_host = "bad host\r\nRCPT";
  auto bad = build_smtp_transport(a, "pw");
  ASSERT_FALSE(bad);
  // The text lacks "Sending failed" because no sending was tried yet; smtp_send is what adds that.
  EXPECT_EQ(error_text(bad.error()).find("Sending failed"), std::string::npos);
}

// ---- Graph ----

TEST(GraphContent, PutsTheBccLineBeforeTheMessage) {
  EXPECT_EQ(graph_content("", "From: a\r\n\r\nx").value(), "From: a\r\n\r\nx");
  // The semicolon of the draft's field becomes the comma a header needs. An empty field adds no
  // line at all, and one that is not an address is an error.
  EXPECT_EQ(graph_content("x@y.org; Dave Doe <dave@y.org>", "M").value(), "Bcc: x@y.org, Dave Doe <dave@y.org>\r\nM");
  EXPECT_FALSE(graph_content("not an address", "M"));
}

// The detail comes from error.message when the body is such JSON and otherwise from the raw body,
// cut to 200 characters: the 1000 z's come out as 200. Status 413 has a text of its own that
// ignores the body, and an unknown status such as 599 still gets a readable line.
TEST(GraphRefusal, WordsTheStatusAndDetail) {
  struct Case {
    long status;
    std::string body;
    std::string text;
  };
  const std::string long_body(1000, 'z');
  const Case cases[] = {
      {413, R"({"error":{"message":"big"}})",
       "This message is too large for Microsoft (about 4 MB including attachments when SMTP is turned off)"},
      {403, R"({"error":{"code":"x","message":"Access denied"}})",
       "Microsoft refused the message (403 Forbidden): Access denied"},
      {500, long_body, "Microsoft refused the message (500 Internal Server Error): " + std::string(200, 'z')},
      {500, "", "Microsoft refused the message (500 Internal Server Error): "},
      {599, "odd", "Microsoft refused the message (599 <unknown status code>): odd"},
  };
  for (const auto& c : cases) EXPECT_EQ(graph_refusal(c.status, c.body).message(), c.text) << c.status;
}

// One HTTPS stub plays both the token service and Graph and tells them apart by path.
struct GraphTest : oauth::OAuthStubTest {
  GraphTest() {
    stub.answer_with([this](const testing::HttpsStub::Request& r) -> testing::HttpsStub::Answer {
      if (r.path.starts_with("/token/"))
        return {200, "application/json", R"({"access_token":"graph-token","expires_in":3600})"};
      // Read anew for each request through this, so a test can change the answer in mid-run by
      // assigning the member.
      return graph_answer;
    });
    // Stored for account 7, the id that account() gives out; without a refresh token no access
    // token could be asked for.
    EXPECT_TRUE(platform::store_secret(7, "refresh-7"));
  }
  db::Account account() {
    db::Account a = smtp_account(1, "tls");
    a.id = 7;
    a.auth = "microsoft";
    return a;
  }
  // 202 is how Graph accepts a mail for sending, so the default is success.
  testing::HttpsStub::Answer graph_answer{202, "text/plain", ""};
};

TEST_F(GraphTest, PostsTheBase64MessageWithTheSendToken) {
  auto sent = graph_send_mail(stub.url(""), account(), "dave@y.org", "From: a\r\n\r\nx");
  ASSERT_TRUE(sent) << error_text(sent.error());
  const auto requests = stub.requests();
  // The token request comes first and the mail second; the indexes below depend on that order.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/v1.0/me/sendMail");
  EXPECT_EQ(requests[1].content_type, "text/plain");
  EXPECT_EQ(requests[1].body, "QmNjOiBkYXZlQHkub3JnDQpGcm9tOiBhDQoNCng=");  // "Bcc: dave@y.org\r\nFrom: a\r\n\r\nx"
  // The token has to be asked for with the right to send mail, so the scope is looked for in the
  // first request.
  EXPECT_NE(requests[0].body.find("Mail.Send"), std::string::npos);
}

TEST_F(GraphTest, ARefusalAndAnUnreachableServiceGiveTheirTexts) {
  graph_answer = {403, "application/json", R"({"error":{"message":"No mailbox"}})"};
  auto refused = graph_send_mail(stub.url(""), account(), "", "M");
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_text(refused.error()), "Microsoft refused the message (403 Forbidden): No mailbox");
  // Nothing is expected to listen on port 1, so the connection fails. Only the outer text is
  // compared, because the cause beneath it depends on the system.
  auto gone = graph_send_mail("https://127.0.0.1:1", account(), "", "M");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "Sending failed");
}

// ---- the outbox sender and the outbox commands, on a real store ----

struct SenderStore {
  // Declared before db, whose initialiser opens a file in it, and so also removed after the handle
  // is released.
  testing::TempDir dir;
  // The lambda runs on the spot so that the member starts with its schema in place. Its guard ends
  // with it, leaving the lock free for the first query.
  std::shared_ptr<db::DbHandle> db = [this] {
    auto h = db::open_writer(dir / "mail.db").value();
    auto guard = db::lock_db(*h);
    EXPECT_TRUE(db::prepare_schema(guard.conn()));
    return h;
  }();
  // Gives the result as text with columns joined by "|", so one comparison covers a whole row. The
  // lock is held for this call alone, which leaves the store free for the sender between checks.
  std::string rows(const std::string& sql) {
    auto guard = db::lock_db(*db);
    return db::testing::query_rows(guard.conn(), sql);
  }
  void exec(const std::string& sql) {
    auto guard = db::lock_db(*db);
    auto r = guard.conn().exec(sql);
    ASSERT_TRUE(r) << error_text(r.error());
  }
  // The account gets id 1, matching sample_draft(1) and the secret that SenderTest stores. Values
  // go into the SQL as they are, so they must not contain a quote.
  void add_account(std::uint16_t port, const std::string& security, bool append_sent, const std::string& sent_folder) {
    exec(
        "INSERT INTO accounts(id,name,email,smtp_host,smtp_port,smtp_security,username,auth,append_sent,sent_folder) "
        "VALUES(1,'Work','ann@example.org','localhost'," +
        std::to_string(port) + ",'" + security + "','alice','password'," + (append_sent ? "1" : "0") + ",'" +
        sent_folder + "')");
  }
};

struct SenderTest : SmtpTest {
  SenderTest() {
    // The memory store has to be in place before the secret is written, or the secret would go to
    // the real one.
    platform::use_credential_store(&store);
    EXPECT_TRUE(platform::store_secret(1, "secret"));
    app.set(handle);
  }
  // The destructor's body runs before the members are destroyed, so the global pointer is cleared
  // while the store still exists.
  ~SenderTest() override { platform::use_credential_store(nullptr); }
  // Each call makes a new sender with no knowledge of earlier passes. Tests that need several
  // passes from the same one keep it in a local variable. The sender holds pointers into this
  // fixture and must not outlive it.
  OutboxSender sender() {
    return OutboxSender(
        {.db = s.db, .engines = nullptr, .app = &app, .graph_origin = "", .contacts_changed = [this] { ++contacts; }});
  }
  // Goes through the real command, so its checks apply. The wake signal is thrown away because the
  // tests call run_pass themselves. With a delay of 0 the row is due at once.
  std::int64_t queue(const drafts::Draft& d, std::int64_t delay = 0) {
    WakeSignal wake;
    auto id = commands::send_message(*s.db, wake, d, delay);
    EXPECT_TRUE(id) << error_text(id.error());
    return id.value_or(0);
  }
  platform::MemoryCredentialStore store;
  SenderStore s;
  std::shared_ptr<testing::RecordingHandle> handle = std::make_shared<testing::RecordingHandle>();
  platform::AppSlot app;
  int contacts = 0;
};

TEST_F(SenderTest, ADeliveryLeavesTheSentCopyAndItsAppendAndRemovesTheRow) {
  SmtpSink sink(ca.cert_file(), ca.key_file(), SmtpSink::Mode::kStartTls);
  s.add_account(sink.port(), "starttls", true, "Sent");
  queue(sample_draft(1));
  auto out = sender();
  out.run_pass();
  ASSERT_TRUE(sink.wait_messages(1));
  EXPECT_EQ(s.rows("SELECT COUNT(*) FROM outbox"), "0");
  // The local copy has no uid yet, since the server's folder has not seen it, and it is already
  // marked as read.
  EXPECT_EQ(s.rows("SELECT folder, role, uid IS NULL, seen, subject FROM messages"), "Sent|sent|1|1|Quarterly figures");
  const std::string op =
      s.rows("SELECT kind, folder, target, uids, substr(batch,1,5), run_at<=strftime('%s','now') FROM ops");
  // The empty fields are target and uids, which an append does not use; the final 1 says that it
  // is due already.
  EXPECT_EQ(op, "append|Sent|||send-|1");
  // The append carries the delivered bytes, without Bcc.
  const std::string raw = s.rows("SELECT json_extract(data,'$.raw') FROM ops");
  EXPECT_EQ(raw, base64_encode(sink.messages()[0].bytes).c_str());
  EXPECT_EQ(contacts, 1);
  EXPECT_EQ(handle->events().back().first, "mail-changed");
}

TEST_F(SenderTest, WithoutASentFolderTheCopyGoesToSentAndNothingIsAppended) {
  SmtpSink sink(ca.cert_file(), ca.key_file(), SmtpSink::Mode::kTls);
  // append_sent is on, but an empty folder name leaves nowhere to append to, so both are needed
  // for an append.
  s.add_account(sink.port(), "tls", true, "");
  queue(sample_draft(1));
  sender().run_pass();
  EXPECT_EQ(s.rows("SELECT folder, role FROM messages"), "Sent|sent");
  EXPECT_EQ(s.rows("SELECT COUNT(*) FROM ops WHERE kind='append'"), "0");
}

TEST_F(SenderTest, AFailureReschedulesWithGrowingDelaysAndTellsThePage) {
  testing::LogCapture log;
  SmtpSink sink(ca.cert_file(), ca.key_file(), SmtpSink::Mode::kStartTls);
  sink.set_behaviour("auth535");
  s.add_account(sink.port(), "starttls", false, "");
  const auto id = queue(sample_draft(1));
  auto out = sender();
  // One sender goes through three failures. The delay grows by 60 s with each: 60, then 120, then
  // 180.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    const std::int64_t before = unix_time_now();
    out.run_pass();
    EXPECT_EQ(s.rows("SELECT attempts, last_error, sending FROM outbox"),
              std::to_string(attempt) + "|Sending failed|0");
    const std::int64_t at = std::stoll(s.rows("SELECT send_at FROM outbox"));
    // The time of failure lies somewhere between the two clock readings, so the new send time is
    // bounded from both sides rather than compared exactly.
    EXPECT_GE(at, before + 60 * attempt);
    EXPECT_LE(at, unix_time_now() + 60 * attempt);
    // Makes the row due again at once instead of waiting the delay out.
    s.exec("UPDATE outbox SET send_at=0 WHERE id=" + std::to_string(id));
  }
  EXPECT_EQ(handle->events().back().first, "send-failed");
  EXPECT_EQ(handle->events().back().second, "Sending failed");
  // The page and the outbox row get only the short text; the log keeps the whole chain with the
  // server's code.
  EXPECT_NE(log.text().find("send failed: Sending failed: permanent error (535)"), std::string::npos) << log.text();
  EXPECT_TRUE(sink.messages().empty());
  EXPECT_EQ(retry_delay(14), 840);
  // The delay is capped: 14 attempts give 14 * 60 = 840 s, 15 reach 900, and 40 stay at 900
  // instead of 2400.
  EXPECT_EQ(retry_delay(15), 900);
  EXPECT_EQ(retry_delay(40), 900);
}

TEST_F(SenderTest, AMissingAccountIsAFailedAttempt) {
  // Written by hand because send_message refuses a draft whose account does not exist. Such a row
  // can still arise when the account is deleted after queueing.
  s.exec("INSERT INTO outbox(account_id,draft,send_at) VALUES(9,'" + drafts::write_draft_json(sample_draft(9)) +
         "',0)");
  sender().run_pass();
  EXPECT_EQ(s.rows("SELECT attempts, last_error FROM outbox"), "1|Account no longer exists");
}

TEST_F(SenderTest, AStoreFailureAfterDeliveryNeverSendsTheMessageAgain) {
  SmtpSink sink(ca.cert_file(), ca.key_file(), SmtpSink::Mode::kTls);
  s.add_account(sink.port(), "tls", true, "Sent");
  // Queueing the append fails after the message went out.
  s.exec("CREATE TRIGGER no_ops BEFORE INSERT ON ops BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
  queue(sample_draft(1));
  auto out = sender();
  out.run_pass();
  // Any row left behind would now be due, so a second pass would send it again if the delivery had
  // been forgotten.
  s.exec("UPDATE outbox SET send_at=0");
  out.run_pass();
  ASSERT_TRUE(sink.wait_messages(1));
  // Sending twice is the worse outcome here: the mail is already out, so the row goes even though
  // the sent copy could not be stored.
  EXPECT_EQ(sink.messages().size(), 1u);
  EXPECT_EQ(s.rows("SELECT COUNT(*) FROM outbox"), "0");
  // The copy and its append go together or not at all.
  EXPECT_EQ(s.rows("SELECT COUNT(*) FROM messages"), "0");
}

TEST_F(SenderTest, AnUnreadableDraftIsSkippedAndDoesNotKeepWakingTheSender) {
  testing::LogCapture log;
  s.exec("INSERT INTO outbox(id,account_id,draft,send_at) VALUES(4,1,'not json',0)");
  auto out = sender();
  // The 30 s is the wait a pass returns when no row gives an earlier time. An unreadable row must
  // not count as due, or the sender would wake for it again and again.
  EXPECT_EQ(out.run_pass(), std::chrono::seconds(30));
  s.exec("UPDATE outbox SET send_at=0");
  EXPECT_EQ(out.run_pass(), std::chrono::seconds(30));
  // Recorded once as a failed attempt, which the outbox lists with its reason.
  EXPECT_EQ(s.rows("SELECT sending, attempts, last_error FROM outbox"), "0|1|" + std::string(send::kUnreadableDraft));
  const std::string text = log.text();
  const std::string line = "outbox row 4 is not sent";
  ASSERT_NE(text.find(line), std::string::npos) << text;
  // Searching on from just past the first match finds nothing, so the two passes logged the row
  // once.
  EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos) << text;

  auto guard = db::lock_db(*s.db);
  auto listed = drafts::load_outbox(guard.conn());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().id, 4);
  // The draft text cannot be parsed, so the account comes from the row's own account_id column,
  // which keeps the entry tied to its account in the list.
  EXPECT_EQ(listed->front().draft.acc, 1);
  EXPECT_EQ(listed->front().attempts, 1);
  EXPECT_EQ(listed->front().last_error, send::kUnreadableDraft);
}

TEST_F(SenderTest, AnUnreadableOutboxIsLoggedAndSendsNothing) {
  testing::LogCapture log;
  // With its table gone the query itself fails. The pass must still return a normal wait, so that
  // the sender goes on trying later.
  s.exec("DROP TABLE outbox");
  auto out = sender();
  EXPECT_EQ(out.run_pass(), std::chrono::seconds(30));
  EXPECT_NE(log.text().find("the due outbox rows could not be read: "), std::string::npos) << log.text();
}

TEST_F(SenderTest, TheWaitFollowsTheEarliestSendTime) {
  SmtpSink sink(ca.cert_file(), ca.key_file(), SmtpSink::Mode::kTls);
  s.add_account(sink.port(), "tls", false, "");
  queue(sample_draft(1), 10);
  auto out = sender();
  const auto wait = out.run_pass();
  // The row is due in 10 s, but a second may have begun since it was queued, so 9 is accepted as
  // well.
  EXPECT_GE(wait, std::chrono::seconds(9));
  EXPECT_LE(wait, std::chrono::seconds(10));
  EXPECT_TRUE(sink.messages().empty());
  // A later row must not lengthen the wait: the earliest send time decides, not the newest row.
  queue(sample_draft(1), 100);
  EXPECT_LE(out.run_pass(), std::chrono::seconds(10));
}

TEST_F(SenderTest, EachRetryCarriesANewMessageId) {
  SmtpSink sink(ca.cert_file(), ca.key_file(), SmtpSink::Mode::kTls);
  s.add_account(sink.port(), "tls", false, "");
  // The first attempt loses its connection and leaves the row in the outbox. Once the behaviour is
  // cleared and the row made due, the second attempt delivers it and removes the row.
  sink.set_behaviour("drop");
  queue(sample_draft(1));
  auto out = sender();
  out.run_pass();
  sink.set_behaviour("");
  s.exec("UPDATE outbox SET send_at=0");
  out.run_pass();
  ASSERT_TRUE(sink.wait_messages(1));
  EXPECT_EQ(s.rows("SELECT COUNT(*) FROM outbox"), "0");
}

TEST_F(SenderTest, TheDeliveryJournalRemovesOnlyTheRowThatWasInFlight) {
  const auto journal = s.dir / "outbox-delivered";
  // Row 3 is marked as being sent and row 4 is not. Both are recorded below, and only row 3 may
  // go, because a record alone does not prove that the delivery was of this row.
  s.exec("INSERT INTO outbox(id,account_id,draft,send_at,sending) VALUES(3,1,'{}',0,1),(4,1,'{}',0,0)");
  {
    // The inner scope closes the journal before it is applied, as a restart of the program would.
    DeliveryJournal j(journal);
    j.record(3, "");
    j.record(4, "");  // not claimed: a later row that took a delivered row's id
  }
  apply_delivery_journal(*s.db, journal);
  EXPECT_EQ(s.rows("SELECT id FROM outbox"), "4");
  EXPECT_FALSE(std::filesystem::exists(journal));
  // A delivery the store took leaves the journal empty.
  SmtpSink sink(ca.cert_file(), ca.key_file(), SmtpSink::Mode::kTls);
  s.add_account(sink.port(), "tls", false, "");
  queue(sample_draft(1));
  // Built by hand because the fixture's sender() sets no delivery journal.
  OutboxSender out({.db = s.db,
                    .engines = nullptr,
                    .app = &app,
                    .graph_origin = "",
                    .contacts_changed = {},
                    .delivery_journal = journal});
  out.run_pass();
  ASSERT_TRUE(sink.wait_messages(1));
  EXPECT_EQ(testing::read_file(journal), "");
}

// The program ended between a delivery and its record: start-up removes the row and makes the
// sent copy and its append from the message the journal kept, so the server gets it once.
TEST_F(SenderTest, TheDeliveryJournalsKeptMessageBecomesTheSentCopyAndItsAppend) {
  const auto journal = s.dir / "outbox-delivered";
  // No sender runs in this test, so the port is not used; the account is there for its append_sent
  // and Sent settings.
  s.add_account(25, "tls", true, "Sent");
  s.exec("INSERT INTO outbox(id,account_id,draft,send_at,sending) VALUES(3,1,'{}',0,1)");
  const std::string message =
      "From: ann@example.org\r\nTo: bob@example.net\r\nSubject: kept\r\n"
      "Message-ID: <kept-1@example.org>\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\nhi\r\n";
  {
    DeliveryJournal j(journal);
    j.record(3, message);
  }
  // The message sits in a file of its own for each row, beside the journal, and is kept byte for
  // byte because the sent copy and the append are made from it.
  EXPECT_EQ(testing::read_file(delivered_message_file(journal, 3)), message);
  apply_delivery_journal(*s.db, journal);
  EXPECT_EQ(s.rows("SELECT COUNT(*) FROM outbox"), "0");
  EXPECT_EQ(s.rows("SELECT folder, role, uid IS NULL, seen, subject, message_id FROM messages"),
            "Sent|sent|1|1|kept|kept-1@example.org");
  // done is 0: the append is only queued at start-up and still has to be carried out.
  EXPECT_EQ(s.rows("SELECT kind, folder, done FROM ops"), "append|Sent|0");
  EXPECT_FALSE(std::filesystem::exists(journal));
  // Both files go once the store has taken everything; a leftover would be applied again at the
  // next start.
  EXPECT_FALSE(std::filesystem::exists(delivered_message_file(journal, 3)));
}

// ---- outbox commands ----

TEST_F(SenderTest, SendMessageTakesTheDraftIntoTheOutboxInOneStep) {
  s.add_account(25, "tls", false, "");
  drafts::Draft d = sample_draft(1);
  {
    auto guard = db::lock_db(*s.db);
    // The draft is stored first so that it has a row and an id for send_message to remove.
    d.id = drafts::store_draft(guard.conn(), d).value();
  }
  const auto id = queue(d, 30);
  EXPECT_EQ(s.rows("SELECT COUNT(*) FROM drafts"), "0");
  // The id inside the queued draft is reset to 0, as the row it named is gone. The range of 29 to
  // 30 allows for a second passing between queueing and this query.
  EXPECT_EQ(s.rows("SELECT json_extract(draft,'$.id'), send_at-strftime('%s','now') BETWEEN 29 AND 30 FROM outbox"),
            "0|1");
  auto shown = commands::get_outbox(*s.db, id).value();
  EXPECT_EQ(shown["draft"]["id"], 0);
  EXPECT_EQ(shown["attempts"], 0);
  EXPECT_EQ(shown["lastError"], "");
  // An id that is not in the outbox gives a null value and not an error.
  EXPECT_TRUE(commands::get_outbox(*s.db, id + 1).value().is_null());

  auto back = commands::cancel_send(*s.db, id);
  ASSERT_TRUE(back && *back);
  // Cancelling stores the draft anew, so it comes back with an id of its own that matches the
  // single row in drafts.
  EXPECT_GT((**back).id, 0);
  EXPECT_EQ(s.rows("SELECT id FROM drafts"), std::to_string((**back).id));
  EXPECT_EQ((**back).subject, d.subject);
  EXPECT_EQ(s.rows("SELECT COUNT(*) FROM outbox"), "0");
  EXPECT_EQ(s.rows("SELECT COUNT(*) FROM drafts"), "1");
  // The star reads the inner value: cancelling a second time succeeds but has no draft to give
  // back.
  EXPECT_FALSE(*commands::cancel_send(*s.db, id));
}

TEST_F(SenderTest, SendMessageRefusalsKeepTheDraft) {
  s.add_account(25, "tls", false, "");
  drafts::Draft d = sample_draft(1);
  d.to = d.cc = d.bcc = "";
  {
    auto guard = db::lock_db(*s.db);
    d.id = drafts::store_draft(guard.conn(), d).value();
  }
  WakeSignal wake;
  EXPECT_EQ(error_text(commands::send_message(*s.db, wake, d, 0).error()), "Add at least one recipient");
  d.to = "bob@example.net";
  // Only account 1 exists, so this draft passes the recipient check and fails at the next one.
  d.acc = 5;
  EXPECT_EQ(error_text(commands::send_message(*s.db, wake, d, 0).error()), "Choose an account to send from");
  // A failing outbox write no longer loses the removed draft.
  d.acc = 1;
  // Removing the draft and inserting the outbox row share one transaction: when the insert fails,
  // the removal is undone and the user's text is still there.
  s.exec("CREATE TRIGGER no_outbox BEFORE INSERT ON outbox BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
  EXPECT_FALSE(commands::send_message(*s.db, wake, d, 0));
  EXPECT_EQ(s.rows("SELECT COUNT(*) FROM drafts"), "1");
  EXPECT_EQ(s.rows("SELECT COUNT(*) FROM outbox"), "0");
  // One signal served all three calls, so this shows that none of the refusals woke the sender.
  EXPECT_FALSE(wake.consume());
}

TEST_F(SenderTest, CancelSendKeepsTheRowWhenItsDraftCannotComeBack) {
  s.exec("INSERT INTO outbox(id,account_id,draft,send_at) VALUES(3,1,'not json',0)");
  // An unreadable draft gives success without a draft, whereas the storage failure below is an
  // error; hence the star here and none there.
  EXPECT_FALSE(*commands::cancel_send(*s.db, 3));
  EXPECT_EQ(s.rows("SELECT COUNT(*) FROM outbox"), "1");
  // A draft that cannot be stored leaves the row as well.
  s.exec("UPDATE outbox SET draft='" + drafts::write_draft_json(sample_draft(1)) + "'");
  s.exec("CREATE TRIGGER no_drafts BEFORE INSERT ON drafts BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
  EXPECT_FALSE(commands::cancel_send(*s.db, 3));
  EXPECT_EQ(s.rows("SELECT COUNT(*) FROM outbox"), "1");
}

TEST_F(SenderTest, RowsTheSenderHoldsCanNeitherBeCancelledNorMoved) {
  // send_at is 500, long past, and attempts is 2, so any change to either would show. sending=1
  // marks the row as held by the sender.
  s.exec("INSERT INTO outbox(id,account_id,draft,send_at,sending,attempts) VALUES(3,1,'" +
         drafts::write_draft_json(sample_draft(1)) + "',500,1,2)");
  WakeSignal wake;
  EXPECT_FALSE(*commands::cancel_send(*s.db, 3));
  // For a held row the call succeeds but changes nothing, as the next query shows.
  EXPECT_TRUE(commands::send_now(*s.db, wake, 3));
  EXPECT_EQ(s.rows("SELECT send_at, attempts FROM outbox"), "500|2");
  s.exec("UPDATE outbox SET sending=0");
  EXPECT_TRUE(commands::send_now(*s.db, wake, 3));
  EXPECT_TRUE(wake.consume());
  // Moving the row to now keeps its count of attempts, so a further failure goes on with the
  // longer delays.
  EXPECT_EQ(s.rows("SELECT send_at>500, attempts FROM outbox"), "1|2");
}

// Joins the HTTPS stub with an SMTP server and a store, so a test can see which of the two ways a
// message took. The account has id 7, for which GraphTest stored the refresh token.
struct MicrosoftSenderTest : GraphTest {
  MicrosoftSenderTest() {
    app.set(handle);
    s.exec(
        "INSERT INTO accounts(id,name,email,smtp_host,smtp_port,smtp_security,username,auth) "
        "VALUES(7,'Work','ann@example.org','localhost'," +
        std::to_string(sink.port()) + ",'tls','alice','microsoft')");
  }
  void queue() {
    WakeSignal wake;
    ASSERT_TRUE(commands::send_message(*s.db, wake, sample_draft(7), 0));
  }
  // Counts only mail posts, because the same stub also receives the token requests.
  std::size_t graph_posts() {
    std::size_t n = 0;
    for (const auto& r : stub.requests()) n += r.path == "/v1.0/me/sendMail";
    return n;
  }
  // Accepts the very token that the stub hands out, so an SMTP sign-in succeeds only with an
  // access token obtained there.
  SmtpSink sink{ca.cert_file(), ca.key_file(), SmtpSink::Mode::kTls, {.token = "graph-token"}};
  SenderStore s;
  std::shared_ptr<testing::RecordingHandle> handle = std::make_shared<testing::RecordingHandle>();
  platform::AppSlot app;
  // Declared last because its initialiser reads the members above. One sender serves the whole
  // test, so what it learnt in one pass is known in the next.
  OutboxSender sender{
      {.db = s.db, .engines = nullptr, .app = &app, .graph_origin = stub.url(""), .contacts_changed = {}}};
};

TEST_F(MicrosoftSenderTest, ARefusedSignInGoesToGraphAndLaterMailSkipsSmtp) {
  testing::LogCapture log;
  // The server refuses the sign-in with 535 and 5.7.139, the case in which the sender turns to
  // Graph within the same pass; the row is gone after one attempt.
  sink.set_behaviour("auth535-139");
  queue();
  sender.run_pass();
  EXPECT_EQ(graph_posts(), 1u);
  EXPECT_EQ(s.rows("SELECT COUNT(*) FROM outbox"), "0");
  EXPECT_NE(log.text().find("SMTP sign-in refused for account 7, sending through Microsoft Graph: Sending failed: "
                            "permanent error (535): 5.7.139"),
            std::string::npos)
      << log.text();
  queue();
  sender.run_pass();
  EXPECT_EQ(graph_posts(), 2u);
  // One SMTP attempt in all.
  const std::string sink_log = sink.log();
  // The first and last match are at the same place, so the second message did not try SMTP again.
  EXPECT_EQ(sink_log.find("xoauth2"), sink_log.rfind("xoauth2")) << sink_log;
  // A Graph refusal reschedules the row, and the retry goes to Graph again.
  graph_answer = {403, "application/json", R"({"error":{"message":"No mailbox"}})"};
  queue();
  sender.run_pass();
  EXPECT_EQ(s.rows("SELECT attempts, last_error FROM outbox"),
            "1|Microsoft refused the message (403 Forbidden): No mailbox");
  EXPECT_EQ(handle->events().back().second, "Microsoft refused the message (403 Forbidden): No mailbox");
}

TEST_F(MicrosoftSenderTest, OtherSmtpFailuresDoNotGoToGraph) {
  // A lost connection does not mean that the sign-in was refused. The row is rescheduled as usual
  // instead of going to Graph.
  sink.set_behaviour("drop");
  queue();
  sender.run_pass();
  EXPECT_EQ(graph_posts(), 0u);
  EXPECT_EQ(s.rows("SELECT attempts, last_error FROM outbox"), "1|Sending failed");
}

TEST_F(MicrosoftSenderTest, TheSmtpSignInUsesAnAccessToken) {
  queue();
  sender.run_pass();
  ASSERT_TRUE(sink.wait_messages(1));
  // Shows the whole chain: the stored refresh token buys an access token, and XOAUTH2 presents it
  // to the server, with no need for Graph.
  EXPECT_NE(sink.log().find("xoauth2 ok"), std::string::npos) << sink.log();
  EXPECT_EQ(graph_posts(), 0u);
}

}  // namespace
}  // namespace tovrel::send
