// Account 1 as the Dovecot user alice over TLS from the first byte, stored through the
// program's own account functions: the account the tests and benchmarks that sync sign in as.
#pragma once

#include <string>

#include "db/accounts.h"
#include "harness/dovecot.h"

namespace tovrel::testing {

// The account's record, not yet stored.
inline db::Account dovecot_account(const Dovecot& dovecot, const std::string& name = "Work") {
  db::Account a;
  a.name = name;
  a.email = "alice@example.org";
  a.imap_host = "localhost";
  a.imap_port = dovecot.tls_port();
  a.imap_security = "ssl";
  a.username = "alice";
  a.auth = "password";
  return a;
}

inline Result<void> add_dovecot_account(db::Connection& conn, const Dovecot& dovecot, const std::string& name = "Work",
                                        const std::string& archive_folder = "") {
  const std::int64_t id = TOVREL_TRY(db::save_account_row(conn, dovecot_account(dovecot, name)));
  if (!archive_folder.empty()) TOVREL_TRY(db::save_special_folders(conn, id, archive_folder, "", "", ""));
  return {};
}

}  // namespace tovrel::testing
