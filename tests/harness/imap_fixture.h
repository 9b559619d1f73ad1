// What the IMAP tests share: a private Dovecot with the user alice, its CA trusted through
// SSL_CERT_FILE, and accounts pointing at it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "harness/dovecot.h"
#include "harness/script_server.h"
#include "harness/test_ca.h"
#include "imap/session/connect.h"

namespace tovrel::imap {

inline std::string test_message(int n, const std::string& body = "hello") {
  return "From: Bob <bob@example.org>\r\nTo: alice@example.org\r\nSubject: message " + std::to_string(n) +
         "\r\nMessage-ID: <m" + std::to_string(n) + "@example.org>\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\n" +
         body + " " + std::to_string(n) + "\r\n";
}

// A scripted TLS server's side of a greeting and an accepted LOGIN, then `rest`.
inline std::vector<testing::ScriptServer::Step> signed_in_then(std::vector<testing::ScriptServer::Step> rest) {
  using Step = testing::ScriptServer::Step;
  std::vector<Step> script{Step::tls(), Step::send("* OK ready\r\n"), Step::expect_line(),
                           Step::send("{tag} OK welcome\r\n")};
  script.insert(script.end(), rest.begin(), rest.end());
  return script;
}

class DovecotTest : public ::testing::Test {
 protected:
  explicit DovecotTest(testing::Dovecot::Options options = {}) : dovecot(std::move(options)), trust(dovecot.ca_file()) {
    dovecot.add_user("alice", "secret");
  }

  // alice's account over TLS from the first byte, or STARTTLS when `security` says so.
  ImapAccount account(const std::string& security = "ssl") const {
    ImapAccount a;
    a.id = 1;
    a.email = "alice@example.org";
    a.username = "alice";
    a.host = "localhost";
    a.security = security;
    a.port = security == "starttls" ? dovecot.starttls_port() : dovecot.tls_port();
    a.auth = "password";
    return a;
  }

  std::unique_ptr<ImapSession> sign_in() {
    auto s = connect_imap(account(), "secret");
    EXPECT_TRUE(s) << error_text(s.error());
    return s ? std::move(*s) : nullptr;
  }

  testing::Dovecot dovecot;
  testing::TrustFile trust;
};

}  // namespace tovrel::imap
