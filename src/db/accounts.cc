/*
 * Reads and writes the accounts table through cached statements. The listing and the single load
 * select kAccountColumns and hand the row to read_account_row, where RowReader checks each
 * column's type before storing it. Saving inserts or updates according to the id, and a changed
 * address also rebuilds the conversation summary. Two further paths clear data:
 * delete_account_rows removes the account too and stops at the first error, while
 * forget_account_server_state keeps the account and carries on past failures.
 */
#include "db/accounts.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include "db/column_reader.h"
#include "db/messages.h"
#include "db/thread_sum.h"
#include "lib/log.h"
#include "lib/text.h"

namespace tovrel::db {
namespace {

// Indexed by column position for the error texts, so it has to follow the order of
// kAccountColumns; otherwise an error would name the wrong column.
constexpr const char* kColumnNames[] = {
    "id",          "name",          "display_name", "email",       "color",          "sig",
    "adapt",       "provider",      "imap_host",    "imap_port",   "imap_security",  "smtp_host",
    "smtp_port",   "smtp_security", "username",     "append_sent", "archive_folder", "junk_folder",
    "sent_folder", "drafts_folder", "sort",         "auth",        "aliases"};

// Reads column `col` of the row into the account field it maps to.
class RowReader {
 public:
  explicit RowReader(const Statement& row) : row_(row) {}

  Result<void> text(int col, std::string& out) const {
    // SQLite would convert an integer to text on request, so the stored type is tested before the
    // value is read. NULL has a type of its own and fails here too.
    if (row_.column_type(col) != SQLITE_TEXT) return mismatch(col);
    out = row_.column_text(col);
    return {};
  }
  Result<void> integer(int col, std::int64_t& out) const {
    if (row_.column_type(col) != SQLITE_INTEGER) return mismatch(col);
    out = row_.column_int(col);
    return {};
  }
  Result<void> flag(int col, bool& out) const {
    std::int64_t v = 0;
    TOVREL_TRY(integer(col, v));
    // Any non-zero integer reads as true, so a stored 2 becomes true and is written back as 1 on
    // the next save.
    out = v != 0;
    return {};
  }
  Result<void> port(int col, std::uint16_t& out) const {
    std::int64_t v = 0;
    TOVREL_TRY(integer(col, v));
    // The range is tested on the 64-bit value, before narrowing: cast directly, 65536 would become
    // port 0.
    if (v < 0 || v > 65535) {
      return fail(fmt::format("column {} ({}) holds {}, which is not a port number", col, kColumnNames[col], v));
    }
    out = static_cast<std::uint16_t>(v);
    return {};
  }

 private:
  Result<void> mismatch(int col) const {
    return fail(fmt::format("column {} ({}) of the account has the wrong type: {}", col, kColumnNames[col],
                            sqlite_type_name(row_.column_type(col))));
  }
  // A reference, so the statement has to outlive the reader and stay on the same row while the
  // fields are read.
  const Statement& row_;
};

}  // namespace

bool same_address_ignoring_ascii_case(std::string_view a, std::string_view b) { return iequals_ascii(a, b); }

// The numbers are positions in kAccountColumns. A column added in the middle shifts those after
// it, here and in kColumnNames. The first field that fails returns its error, so no partly read
// account gets out.
Result<Account> read_account_row(const Statement& row) {
  RowReader r(row);
  Account a;
  TOVREL_TRY(r.integer(0, a.id));
  TOVREL_TRY(r.text(1, a.name));
  TOVREL_TRY(r.text(2, a.display_name));
  TOVREL_TRY(r.text(3, a.email));
  TOVREL_TRY(r.text(4, a.color));
  TOVREL_TRY(r.text(5, a.sig));
  TOVREL_TRY(r.flag(6, a.adapt));
  TOVREL_TRY(r.text(7, a.provider));
  TOVREL_TRY(r.text(8, a.imap_host));
  TOVREL_TRY(r.port(9, a.imap_port));
  TOVREL_TRY(r.text(10, a.imap_security));
  TOVREL_TRY(r.text(11, a.smtp_host));
  TOVREL_TRY(r.port(12, a.smtp_port));
  TOVREL_TRY(r.text(13, a.smtp_security));
  TOVREL_TRY(r.text(14, a.username));
  TOVREL_TRY(r.flag(15, a.append_sent));
  TOVREL_TRY(r.text(16, a.archive_folder));
  TOVREL_TRY(r.text(17, a.junk_folder));
  TOVREL_TRY(r.text(18, a.sent_folder));
  TOVREL_TRY(r.text(19, a.drafts_folder));
  TOVREL_TRY(r.integer(20, a.sort));
  TOVREL_TRY(r.text(21, a.auth));
  TOVREL_TRY(r.text(22, a.aliases));
  return a;
}

Result<std::vector<Account>> list_accounts(Connection& conn) {
  // The id settles ties, so accounts with equal sort values come out in the same order each time.
  auto st = TOVREL_TRY(conn.cached(fmt::format("SELECT {} FROM accounts ORDER BY sort, id", kAccountColumns)));
  std::vector<Account> out;
  while (TOVREL_TRY(st->step())) {
    auto a = read_account_row(*st);
    if (!a) return std::unexpected(std::move(a).error().context("could not read the accounts"));
    out.push_back(std::move(*a));
  }
  return out;
}

Result<std::optional<Account>> load_account(Connection& conn, std::int64_t id) {
  auto st = TOVREL_TRY(conn.cached(fmt::format("SELECT {} FROM accounts WHERE id=?1", kAccountColumns)));
  // An unknown id is a success holding an empty optional, which lets the caller tell it from a
  // database error.
  if (!TOVREL_TRY(st->bind(1, id).step())) return std::optional<Account>();
  auto a = read_account_row(*st);
  if (!a) return std::unexpected(std::move(a).error().context(fmt::format("could not read account {}", id)));
  return std::optional<Account>(std::move(*a));
}

Result<void> save_special_folders(Connection& conn, std::int64_t id, std::string_view archive, std::string_view junk,
                                  std::string_view sent, std::string_view drafts) {
  auto st = TOVREL_TRY(
      conn.cached("UPDATE accounts SET archive_folder=?2,junk_folder=?3,sent_folder=?4,drafts_folder=?5 WHERE id=?1"));
  return st->bind(1, id).bind(2, archive).bind(3, junk).bind(4, sent).bind(5, drafts).run();
}

Result<std::int64_t> save_account_row(Connection& conn, const Account& a) {
  // An empty auth is stored as "password", on insert and update alike.
  const std::string_view auth = a.auth.empty() ? std::string_view("password") : std::string_view(a.auth);

  if (a.id <= 0) {
    std::int64_t sort = 0;
    {
      // Places the new account one past the highest position: after 0, 1 and 2 it gets 3. In an
      // empty table MAX is NULL, COALESCE makes it 0, and the first account gets 1.
      auto st = TOVREL_TRY(conn.cached("SELECT COALESCE(MAX(sort),0)+1 FROM accounts"));
      if (!TOVREL_TRY(st->step())) return fail("no sort value for the new account");
      sort = st->column_int(0);
    }
    // The record's own sort is not used, and its four folder names are not written, so those
    // columns start with whatever the table gives them.
    auto st = TOVREL_TRY(
        conn.cached("INSERT INTO accounts(name, display_name, email, color, sig, adapt, provider, imap_host, "
                    "imap_port, imap_security, smtp_host, smtp_port, smtp_security, username, append_sent, sort, "
                    "auth, aliases) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18)"));
    st->bind(1, a.name).bind(2, a.display_name).bind(3, a.email).bind(4, a.color).bind(5, a.sig);
    st->bind(6, a.adapt ? 1 : 0).bind(7, a.provider).bind(8, a.imap_host).bind(9, a.imap_port);
    st->bind(10, a.imap_security).bind(11, a.smtp_host).bind(12, a.smtp_port).bind(13, a.smtp_security);
    st->bind(14, a.username).bind(15, a.append_sent ? 1 : 0).bind(16, sort).bind(17, auth).bind(18, a.aliases);
    TOVREL_TRY(st->run());
    // Has to be read straight after the insert, since a later insert on this connection would
    // change it.
    return conn.last_insert_rowid();
  }

  std::optional<std::string> stored_email;
  {
    // The old address is read before the update overwrites it. If no row has this id, the optional
    // stays empty and the rebuild below is skipped.
    auto st = TOVREL_TRY(conn.cached("SELECT email FROM accounts WHERE id=?1"));
    if (TOVREL_TRY(st->bind(1, a.id).step())) stored_email = st->column_text(0);
  }
  {
    auto st = TOVREL_TRY(
        conn.cached("UPDATE accounts SET name=?2, display_name=?3, email=?4, color=?5, sig=?6, adapt=?7, "
                    "provider=?8, imap_host=?9, imap_port=?10, imap_security=?11, smtp_host=?12, smtp_port=?13, "
                    "smtp_security=?14, username=?15, append_sent=?16, auth=?17, aliases=?18 WHERE id=?1"));
    st->bind(1, a.id).bind(2, a.name).bind(3, a.display_name).bind(4, a.email).bind(5, a.color);
    st->bind(6, a.sig).bind(7, a.adapt ? 1 : 0).bind(8, a.provider).bind(9, a.imap_host);
    st->bind(10, a.imap_port).bind(11, a.imap_security).bind(12, a.smtp_host).bind(13, a.smtp_port);
    st->bind(14, a.smtp_security).bind(15, a.username).bind(16, a.append_sent ? 1 : 0).bind(17, auth);
    st->bind(18, a.aliases);
    TOVREL_TRY(st->run());
  }
  // The summary's `archive` column compares senders with the account's own address.
  if (stored_email && !same_address_ignoring_ascii_case(*stored_email, a.email)) {
    // Runs after the update, so the rebuild finds the new address in the table. It is given no
    // account and so is not limited to the one being saved.
    TOVREL_TRY(rebuild_thread_sum(conn));
  }
  return a.id;
}

Result<void> delete_account_rows(Connection& conn, std::int64_t id) {
  {
    auto st = TOVREL_TRY(conn.cached("DELETE FROM accounts WHERE id=?1"));
    TOVREL_TRY(st->bind(1, id).run());
  }
  TOVREL_TRY(delete_messages(conn, MessageSet::kAccount, id));
  for (const char* sql : {
           "DELETE FROM thread_sum WHERE account_id=?1",
           "DELETE FROM msg_refs WHERE account_id=?1",
           "DELETE FROM folders WHERE account_id=?1",
           "DELETE FROM thread_state WHERE account_id=?1",
           "DELETE FROM ops WHERE account_id=?1",
           "DELETE FROM outbox WHERE account_id=?1",
           "DELETE FROM drafts WHERE account_id=?1",
           "DELETE FROM mailboxes WHERE account_id=?1",
       }) {
    // The statements share one shape, with the account id as their sole parameter. A failure
    // returns at once, and what was deleted before it comes back only if the caller rolls the
    // transaction back.
    auto st = TOVREL_TRY(conn.cached(sql));
    TOVREL_TRY(st->bind(1, id).run());
  }
  return {};
}

void forget_account_server_state(Connection& conn, std::int64_t id) {
  // Takes the outcome of a step and logs it if it failed, so that the next step runs either way.
  const auto logged = [id](std::string_view step, const Result<void>& r) {
    if (!r) log::warn(log::kDb, "account {}: {} of the former server failed: {}", id, step, error_text(r.error()));
  };
  logged("forgetting the messages", delete_messages(conn, MessageSet::kAccount, id));
  for (const auto& [step, sql] :
       {std::pair{"forgetting the folders", "DELETE FROM folders WHERE account_id=?1"},
        std::pair{"forgetting the queued operations", "DELETE FROM ops WHERE account_id=?1"}}) {
    auto st = conn.cached(sql);
    // A statement that could not be obtained is turned into the same kind of failed result as one
    // that could not run, so both are logged under the step's name.
    logged(step, st ? (*st)->bind(1, id).run() : Result<void>(std::unexpected(st.error())));
  }
  logged("forgetting the special folders", save_special_folders(conn, id, "", "", "", ""));
}

Result<void> save_account_order(Connection& conn, const std::vector<std::int64_t>& ids) {
  // One statement is bound anew for each id. Accounts not listed keep their old sort and may tie
  // with a new position, in which case list_accounts orders them by id. An id given twice keeps
  // its last place: for 5, 7, 5, account 7 gets 1 and account 5 gets 2.
  auto st = TOVREL_TRY(conn.cached("UPDATE accounts SET sort=?2 WHERE id=?1"));
  for (std::size_t i = 0; i < ids.size(); ++i) {
    TOVREL_TRY(st->bind(1, ids[i]).bind(2, static_cast<std::int64_t>(i)).run());
  }
  return {};
}

Result<std::int64_t> highest_account_id(Connection& conn) {
  // MAX over an empty table still yields one row, holding NULL, which COALESCE turns into 0.
  auto st = TOVREL_TRY(conn.cached("SELECT COALESCE(MAX(id), 0) FROM accounts"));
  if (!TOVREL_TRY(st->step())) return 0;
  return st->column_int(0);
}

}  // namespace tovrel::db
