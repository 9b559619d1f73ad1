// Connecting and signing in: against a real Dovecot for the transports, the certificate checks
// and both sign-in methods, and against a scripted loopback server for what Dovecot will not
// do (stay silent, hang up after the handshake, inject bytes behind STARTTLS) and for the exact
// bytes the client sends.
#include "imap/session/connect.h"

#include <fmt/format.h>
#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include "harness/https_stub.h"
#include "harness/imap_fixture.h"
#include "harness/script_server.h"
#include "oauth/token_cache.h"

namespace tovrel::imap {
namespace {

using namespace std::chrono_literals;
using testing::ScriptServer;
using Step = ScriptServer::Step;

// The certificate names localhost only, so that an IP address can be shown to be checked.
testing::Dovecot::Options localhost_only() {
  testing::Dovecot::Options o;
  o.san = "DNS:localhost";
  return o;
}

class SignIn : public DovecotTest {
 protected:
  SignIn() : DovecotTest(localhost_only()) {}
};

struct TransportCase {
  const char* name;
  const char* security;
};
void PrintTo(const TransportCase& c, std::ostream* os) { *os << c.name; }

// Only "starttls" exactly upgrades a plain connection; everything else is TLS from the first
// byte (and so goes to the TLS port).
const TransportCase kTransports[] = {
    {"starttls", "starttls"}, {"ssl", "ssl"}, {"tls", "tls"}, {"empty", ""}, {"capital_starttls", "STARTTLS"},
};

// Joins the Dovecot fixture with the parameter interface instead of using TestWithParam, which
// would bring in a second ::testing::Test base.
class SignInOver : public SignIn, public ::testing::WithParamInterface<TransportCase> {};

TEST_P(SignInOver, TheAccountsTransport) {
  ImapAccount a = account(GetParam().security);
  // The comparison is exact, like the rule it stands for: "STARTTLS" in capitals and the empty
  // string both go to the TLS port, where a client that tried a plain connection first would get
  // no greeting.
  if (std::string(GetParam().security) != "starttls") a.port = dovecot.tls_port();
  auto s = connect_imap(a, "secret");
  ASSERT_TRUE(s) << error_text(s.error());
  // Checked for the starttls case as well, where a version can only be reported once the plain
  // connection has really been upgraded.
  EXPECT_EQ((*s)->transport().tls_version(), "TLSv1.3");
  auto caps = (*s)->capabilities();
  ASSERT_TRUE(caps) << error_text(caps.error());
  EXPECT_TRUE(caps->count("IMAP4REV1"));
}

INSTANTIATE_TEST_SUITE_P(Imap, SignInOver, ::testing::ValuesIn(kTransports),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignIn, CapitalStarttlsTalksTlsFromTheFirstByte) {
  ImapAccount a = account("STARTTLS");
  a.port = dovecot.starttls_port();  // a plain greeting where a TLS handshake is expected
  auto s = connect_imap(a, "secret");
  ASSERT_FALSE(s);
  EXPECT_TRUE(error_text(s.error()).starts_with("TLS handshake failed: ")) << error_text(s.error());
}

// One way for the sign-in to fail. `trust_other_ca` makes the client trust a CA that did not sign
// Dovecot's certificate, and `auth` says whether the error must count as a sign-in error: true for
// a wrong password, false for a certificate that does not check out.
struct RefusalCase {
  const char* name;
  std::string security;
  std::string host;
  bool trust_other_ca;
  std::string password;
  std::string error;
  bool auth;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

const RefusalCase kRefusals[] = {
    {"wrong_password", "ssl", "localhost", false, "wrong",
     "Sign-in refused: no response: [AUTHENTICATIONFAILED] Authentication failed.", true},
    {"wrong_password_after_starttls", "starttls", "localhost", false, "wrong",
     "Sign-in refused: no response: [AUTHENTICATIONFAILED] Authentication failed.", true},
    {"other_ca", "ssl", "localhost", true, "secret",
     "TLS handshake failed: invalid peer certificate: unable to get local issuer certificate", false},
    // After STARTTLS the handshake error comes as it is.
    {"other_ca_after_starttls", "starttls", "localhost", true, "secret",
     "invalid peer certificate: unable to get local issuer certificate", false},
    {"ip_not_in_certificate", "ssl", "127.0.0.1", false, "secret",
     "TLS handshake failed: invalid peer certificate: IP address mismatch", false},
    {"ip_not_in_certificate_after_starttls", "starttls", "127.0.0.1", false, "secret",
     "invalid peer certificate: IP address mismatch", false},
};

class Refused : public SignIn, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refused, WithItsReason) {
  const RefusalCase& c = GetParam();
  testing::TestCa other;
  std::optional<testing::TrustFile> trust_other;
  // Held in an optional outside the `if`, so that the other CA's trust file lasts until the test
  // ends and exists only in the cases that ask for it. Dovecot's certificate is unchanged, which
  // is why the error speaks of a missing issuer.
  if (c.trust_other_ca) trust_other.emplace(other.ca_file());
  ImapAccount a = account(c.security);
  a.host = c.host;
  auto s = connect_imap(a, c.password);
  ASSERT_FALSE(s);
  EXPECT_EQ(error_text(s.error()), c.error);
  EXPECT_EQ(s.error().is_auth(), c.auth);
  // Holds for every row: neither a refused password nor a refused certificate is reported as a
  // connection error.
  EXPECT_FALSE(s.error().is_connection());
}

INSTANTIATE_TEST_SUITE_P(Imap, Refused, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignIn, AUserNameOfSpacesSignsInWithTheTrimmedAddress) {
  dovecot.add_user("carol@example.org", "pw");
  ImapAccount a = account();
  a.username = "   ";
  a.email = " carol@example.org\t";
  EXPECT_EQ(sign_in_user(a), "carol@example.org");
  auto s = connect_imap(a, "pw");
  EXPECT_TRUE(s) << error_text(s.error());
}

TEST_F(SignIn, APasswordWithQuotesAndBackslashesIsSentQuotedAndUntrimmed) {
  // The blanks at both ends of the raw string belong to the password. The second attempt below
  // leaves them out and is refused, so the first can only have succeeded with the blanks sent.
  dovecot.add_user("bob", R"( p"a\ss w )");
  ImapAccount a = account();
  a.username = "bob";
  EXPECT_TRUE(connect_imap(a, R"( p"a\ss w )"));
  EXPECT_FALSE(connect_imap(a, R"(p"a\ss w)"));
}

TEST_F(SignIn, AnUnreachablePortNamesHostAndPort) {
  ImapAccount a = account();
  a.host = "127.0.0.1";
  // Nothing listens on a port just found free, so the attempt ends at the TCP connect, before any
  // TLS. The message must carry the host as the account gives it and this port.
  a.port = testing::free_port();
  auto s = connect_imap(a, "secret");
  ASSERT_FALSE(s);
  EXPECT_EQ(error_text(s.error()), fmt::format("Cannot reach 127.0.0.1:{}: Connection refused", a.port));
}

// ---- XOAUTH2 against Dovecot, its tokens checked by an introspection stub ------------------

// Comes first among the bases, so that the stub stands before Dovecot is told its address.
struct IntrospectionStub {
  testing::HttpsStub stub;  // plain HTTP on 127.0.0.1; Dovecot calls it
};

// Destruction runs the other way round from construction: Dovecot goes first and the stub it calls
// goes last, so Dovecot never outlives the address it was given.
class OAuthSignIn : protected IntrospectionStub, public DovecotTest {
 protected:
  OAuthSignIn() : DovecotTest(with_introspection(stub)) {
    // The token has to match whole, either as the entire body or up to the next "&". A longer
    // token that merely begins with good-token is refused.
    stub.answer_with([](const testing::HttpsStub::Request& r) -> testing::HttpsStub::Answer {
      // Dovecot posts "token=...&client_id=&client_secret=".
      if (r.body == "token=good-token" || r.body.starts_with("token=good-token&"))
        return {200, "application/json", R"({"active": true, "username": "alice"})"};
      // Any other token ends here, "stale-token" among them, and is refused both by the status and
      // by the `active` field.
      return {401, "application/json", R"({"active": false})"};
    });
  }
  static testing::Dovecot::Options with_introspection(const testing::HttpsStub& stub) {
    testing::Dovecot::Options o;
    o.introspection_url = stub.url("/introspect");
    return o;
  }
  ImapAccount oauth_account(const char* provider) {
    ImapAccount a = account();
    a.auth = provider;
    return a;
  }
};

TEST_F(OAuthSignIn, AGoodTokenSignsIn) {
  // The host is no Google server: the method comes from `auth` alone.
  auto s = connect_imap(oauth_account("google"), "good-token");
  ASSERT_TRUE(s) << error_text(s.error());
  EXPECT_TRUE((*s)->capabilities());
}

// The stub and the server are the same as for the good token. The `auth` value "microsoft" decides
// that the message begins with "Microsoft", and the server's own refusal follows after the colon.
TEST_F(OAuthSignIn, ARefusedTokenIsASignInErrorNamingTheProvider) {
  auto s = connect_imap(oauth_account("microsoft"), "stale-token");
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().is_auth());
  EXPECT_TRUE(error_text(s.error()).starts_with("Microsoft sign-in refused: no response: ")) << error_text(s.error());
}

// ---- a scripted server ----------------------------------------------------------------------

class Scripted : public ::testing::Test {
 protected:
  ImapAccount account_at(const ScriptServer& server, const char* security = "ssl", const char* auth = "password") {
    ImapAccount a;
    a.id = 7;
    a.username = "alice";
    a.host = "localhost";
    a.port = server.port();
    a.security = security;
    a.auth = auth;
    return a;
  }

  // Members are initialised in the order they are declared, and `trust` reads the file of `ca`, so
  // `ca` has to stay first.
  testing::TestCa ca;
  testing::TrustFile trust{ca.ca_file()};
};

// The same silence hits two different waits: with "ssl" the client waits for the server's half of
// the handshake, with "starttls" for the plain greeting. The 300ms given to connect_imap must end
// both, and a timeout does not count as a connection error.
TEST_F(Scripted, AServerThatNeverGreetsRunsIntoTheDeadline) {
  for (const char* security : {"ssl", "starttls"}) {
    ScriptServer silent({Step::hold()});
    auto s = connect_imap(account_at(silent, security), "secret", 300ms);
    ASSERT_FALSE(s) << security;
    EXPECT_EQ(error_text(s.error()), "Connection timed out") << security;
    EXPECT_FALSE(s.error().is_connection());
  }
}

// The handshake succeeds and the connection ends where the greeting is due, so the error carries
// no "TLS handshake failed" in front.
TEST_F(Scripted, ATlsServerThatHangsUpAfterTheHandshakeClosedTheConnection) {
  ScriptServer server({Step::tls(), Step::close()}, &ca);
  auto s = connect_imap(account_at(server), "secret");
  ASSERT_FALSE(s);
  EXPECT_EQ(error_text(s.error()), "Server closed the connection");
}

// The server closes before it greets and never speaks TLS, hence no CA here. The text differs from
// the one for a close after the handshake, but the error must still count as a connection error.
TEST_F(Scripted, AStarttlsServerThatHangsUpFailsTheStarttlsCommand) {
  ScriptServer server({Step::close()});
  auto s = connect_imap(account_at(server, "starttls"), "secret");
  ASSERT_FALSE(s);
  EXPECT_NE(error_text(s.error()), "Server closed the connection");
  EXPECT_TRUE(s.error().is_connection()) << error_text(s.error());
}

// The tagged OK and a forged capability line leave in one send, so both can sit in the client's
// buffer before TLS begins. If the client kept the second line past the handshake, it would pass
// for something the server said under TLS. The script has no tls step, as the client must give up
// before the handshake.
TEST_F(Scripted, BytesSentBehindTheStarttlsAnswerAreRefused) {
  ScriptServer server(
      {Step::send("* OK ready\r\n"), Step::expect_line(),
       Step::send("{tag} OK Begin TLS now\r\n* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] injected\r\n"), Step::hold()},
      &ca);
  auto s = connect_imap(account_at(server, "starttls"), "secret");
  ASSERT_FALSE(s);
  EXPECT_EQ(error_text(s.error()), "the server sent data ahead of the TLS handshake");
  EXPECT_TRUE(server.lines().at(0).ends_with(" STARTTLS"));
}

// The client trusts the CA that signed this certificate, so the chain holds and the name alone is
// wrong. That gives "hostname mismatch" instead of a missing issuer.
TEST_F(Scripted, ACertificateForAnotherNameIsRefused) {
  testing::TestCa other("DNS:imap.example.org");
  testing::TrustFile trust_other(other.ca_file());
  ScriptServer server({Step::tls(), Step::hold()}, &other);
  auto s = connect_imap(account_at(server), "secret");
  ASSERT_FALSE(s);
  EXPECT_EQ(error_text(s.error()), "TLS handshake failed: invalid peer certificate: hostname mismatch");
}

TEST_F(Scripted, TheHostNameIsSentAsServerNameButAnIpAddressIsNot) {
  for (const char* host : {"localhost", "127.0.0.1"}) {
    ScriptServer server(signed_in_then({Step::hold()}), &ca);
    ImapAccount a = account_at(server);
    a.host = host;
    auto s = connect_imap(a, "secret");
    ASSERT_TRUE(s) << host << ": " << error_text(s.error());
    EXPECT_EQ(server.sni(), a.host == "localhost" ? "localhost" : "") << host;
  }
}

TEST_F(Scripted, Tls12IsSpokenToo) {
  ScriptServer server(signed_in_then({Step::hold()}), &ca, TLS1_2_VERSION);
  auto s = connect_imap(account_at(server), "secret");
  ASSERT_TRUE(s) << error_text(s.error());
  EXPECT_EQ((*s)->transport().tls_version(), "TLSv1.2");
}

// Inside an IMAP quoted string a quote and a backslash each get a backslash in front, so p"a\ss
// travels as "p\"a\\ss". The single recorded line also shows that the client sends nothing else
// before LOGIN.
TEST_F(Scripted, LoginSendsBothValuesAsQuotedStrings) {
  ScriptServer server(signed_in_then({Step::hold()}), &ca);
  auto s = connect_imap(account_at(server), R"(p"a\ss)");
  ASSERT_TRUE(s) << error_text(s.error());
  ASSERT_EQ(server.lines().size(), 1u);
  EXPECT_TRUE(server.lines()[0].ends_with(R"( LOGIN "alice" "p\"a\\ss")")) << server.lines()[0];
}

// Sent as it stands, this password would end the LOGIN line early and have the rest read as a
// command of its own. The script's expect_line would record whatever the client sends after the
// greeting, so an empty list proves the refusal came first. It is no sign-in error, since the
// server refused nothing.
TEST_F(Scripted, APasswordWithALineBreakIsNeverSent) {
  ScriptServer server({Step::tls(), Step::send("* OK ready\r\n"), Step::expect_line()}, &ca);
  auto s = connect_imap(account_at(server), "secret\r\nA2 DELETE INBOX");
  ASSERT_FALSE(s);
  EXPECT_FALSE(s.error().is_auth());
  EXPECT_EQ(error_text(s.error()), "the user name or password holds a line break or NUL byte, which IMAP cannot send");
  s = {};  // hang up, so that the server's read ends
  ASSERT_TRUE(server.wait_done());
  EXPECT_TRUE(server.lines().empty());
}

// A server that refuses an XOAUTH2 token first sends a second continuation with the details, and
// gives its tagged NO only after the client has answered that one. The empty line is this answer:
// without it both sides would wait, and with the token sent again the third line would not be
// empty.
TEST_F(Scripted, Xoauth2AnswersTheFirstContinuationWithTheTokenAndLaterOnesWithAnEmptyLine) {
  ScriptServer server({Step::tls(), Step::send("* OK ready\r\n"), Step::expect_line(), Step::send("+ \r\n"),
                       Step::expect_line(), Step::send("+ eyJzdGF0dXMiOiI0MDEifQ==\r\n"), Step::expect_line(),
                       Step::send("{tag} NO [AUTHENTICATIONFAILED] Token expired\r\n"), Step::hold()},
                      &ca);
  auto s = connect_imap(account_at(server, "ssl", "google"), "tok");
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().is_auth());
  EXPECT_EQ(error_text(s.error()), "Google sign-in refused: no response: [AUTHENTICATIONFAILED] Token expired");
  const auto lines = server.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].ends_with(" AUTHENTICATE XOAUTH2")) << lines[0];  // no initial response
  // base64 of "user=alice\x01auth=Bearer tok\x01\x01"
  EXPECT_EQ(lines[1], "dXNlcj1hbGljZQFhdXRoPUJlYXJlciB0b2sBAQ==");
  EXPECT_EQ(lines[2], "");
}

}  // namespace
}  // namespace tovrel::imap
