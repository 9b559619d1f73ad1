// A private Dovecot IMAP server for one test: its own configuration, folders and ports in a
// temporary folder, listening on 127.0.0.1 only, with a STARTTLS listener and a listener that
// speaks TLS from the first byte, a certificate of a test CA, password users and, when asked,
// XOAUTH2 through a token introspection endpoint of the test's own.
//
//   testing::Dovecot dovecot;
//   dovecot.add_user("alice", "secret");
//   dovecot.deliver("alice", "INBOX", message);     // as new mail arrives, IDLE sees it
//   testing::TrustFile trust(dovecot.ca_file());     // clients trust the test CA
//
// The server runs in the foreground under the test and is stopped by its pid when the object
// goes. Mail is owned by the `dovecot` user when the test runs as root (Dovecot refuses root
// mail), by the test's own user otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harness/child_process.h"
#include "harness/temp_dir.h"
#include "harness/test_ca.h"

namespace tovrel::testing {

class Dovecot {
 public:
  struct Options {
    // subjectAltName of the server certificate.
    std::string san = "DNS:localhost,IP:127.0.0.1,IP:::1";
    // Folders with a special-use attribute, created and subscribed for every user.
    std::vector<std::pair<std::string, std::string>> special_folders = {
        {"Drafts", "\\Drafts"}, {"Sent", "\\Sent"}, {"Trash", "\\Trash"}, {"Junk", "\\Junk"}, {"Archive", "\\Archive"}};
    // The hierarchy delimiter of the inbox namespace.
    char separator = '/';
    // The inbox namespace's prefix: "INBOX." (with separator '.') keeps every folder under the
    // inbox, as many hosted servers do; folder names then carry it ("INBOX.Sent").
    std::string prefix;
    // When set, XOAUTH2 and OAUTHBEARER are offered and every token is checked by a POST of
    // "token=..." to this URL, which answers {"active": true, "username": "<user>"} for a
    // good token.
    std::optional<std::string> introspection_url;
    // When set, the server advertises exactly these capabilities, before and after sign-in
    // (Dovecot's imap_capability); kPlainCapabilities is a server without MOVE and UIDPLUS.
    std::optional<std::string> capabilities;
  };
  // A server keeping its folders under the inbox announces this short list: NAMESPACE and
  // CHILDREN, but no IDLE, MOVE, UIDPLUS, CONDSTORE or SPECIAL-USE.
  static constexpr const char* kInboxNamespaceCapabilities =
      "IMAP4rev1 LITERAL+ SASL-IR LOGIN-REFERRALS ID ENABLE NAMESPACE CHILDREN AUTH=PLAIN";
  static constexpr const char* kPlainCapabilities =
      "IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE LITERAL+ SPECIAL-USE CONDSTORE";

  Dovecot();
  explicit Dovecot(Options options);
  ~Dovecot();
  Dovecot(const Dovecot&) = delete;
  Dovecot& operator=(const Dovecot&) = delete;

  std::uint16_t starttls_port() const { return starttls_port_; }  // plain until STARTTLS
  std::uint16_t tls_port() const { return tls_port_; }            // TLS from the first byte
  const std::filesystem::path& ca_file() const { return ca_.ca_file(); }
  // Its server certificate and key, which other servers of the test (the SMTP sink) may share.
  const std::filesystem::path& cert_file() const { return ca_.cert_file(); }
  const std::filesystem::path& key_file() const { return ca_.key_file(); }

  // A password user (takes effect at once).
  void add_user(const std::string& user, const std::string& password);

  // Stores a message through Dovecot, as new mail arrives: it gets the next UID and any IDLE
  // on the folder hears of it. `folder` is created first when missing.
  void deliver(const std::string& user, const std::string& folder, const std::string& message);
  // Writes messages straight into the user's Maildir folder (fast, for large folders); Dovecot
  // indexes them when the folder is next opened. `flags` are Maildir flag letters ("S" seen,
  // "F" flagged). Not for a folder a client has open.
  void write_maildir(const std::string& user, const std::string& folder, const std::vector<std::string>& messages,
                     const std::string& flags = "");
  // Copies the messages of a Maildir folder on disk (its cur/ and new/ files, flags kept in
  // their names) into the user's folder, as write_maildir does.
  void import_maildir(const std::string& user, const std::string& folder, const std::filesystem::path& source);
  // Waits until the server has sent `text` on one of its IMAP connections (as "+ idling" once
  // a client's IDLE has begun); false on timeout. Every connection's traffic is kept in a raw log.
  bool wait_sent(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Runs doveadm with the server's configuration, e.g. {"flags", "add", "-u", "alice",
  // "\\Flagged", "mailbox", "INBOX", "uid", "2"}; aborts the test program when it fails.
  // Answers what it wrote: {"-f", "flow", "fetch", ...} makes it a second client that shows
  // what the server holds.
  std::string doveadm(const std::vector<std::string>& args, const std::string& input = "");

  // Stops the server, as a crash or a restart on the server side would; the mail stays.
  void stop();
  // Stops and starts it again on the same ports; false when it did not come back.
  bool restart();

  // The folder a Maildir folder's files live in.
  std::filesystem::path maildir(const std::string& user, const std::string& folder) const;

 private:
  void write_config();
  bool start();  // false when the server did not come up (a port was taken meanwhile)

  Options options_;
  TempDir dir_;
  TestCa ca_;
  std::uint16_t starttls_port_ = 0, tls_port_ = 0;
  std::unique_ptr<ChildProcess> server_;
  unsigned mail_uid_ = 0, mail_gid_ = 0;
};

// A port on 127.0.0.1 that was free a moment ago.
std::uint16_t free_port();

}  // namespace tovrel::testing
