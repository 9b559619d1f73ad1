// The account of the sending tests: the Dovecot user alice for IMAP (TLS from the first byte)
// and an SMTP server of the test's own for mail going out; and a count read from a store file
// that a running program writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "db/accounts.h"
#include "db/connection.h"
#include "harness/dovecot.h"
#include "harness/dovecot_account.h"

namespace tovrel::testing {

inline db::Account sink_account(const Dovecot& dovecot, std::uint16_t smtp_port, std::string smtp_security) {
  db::Account a = dovecot_account(dovecot);
  a.smtp_host = "localhost";
  a.smtp_port = smtp_port;
  a.smtp_security = std::move(smtp_security);
  return a;
}

// The first column of the query's first row on a read-only connection of its own; -1 when
// the store cannot be read.
inline std::int64_t count_rows(const std::filesystem::path& db, const std::string& sql) {
  auto conn = db::Connection::open(db, db::Connection::OpenMode::kReadOnly);
  if (!conn) return -1;
  auto st = conn->prepare(sql);
  if (!st) return -1;
  auto row = st->step();
  return row && *row ? st->column_int(0) : -1;
}

}  // namespace tovrel::testing
