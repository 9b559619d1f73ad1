// A thin owner of one SQLite connection: prepared statements with numbered parameters, batches,
// and scoped transactions that roll back unless committed. SQLite errors become tovrel::Error
// where the call is made, with the store's own message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tovrel::db {

class Connection;
class ConvMap;

// A prepared statement. Bind by 1-based parameter number; step() answers true for a row.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& o) noexcept
      : conn_(o.conn_), stmt_(std::exchange(o.stmt_, nullptr)), bind_rc_(o.bind_rc_), leased_(o.leased_) {}
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, std::uint16_t value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind_blob(int index, std::string_view bytes);
  // The same without a copy, for large values: SQLite reads the caller's bytes, which must stay
  // alive and unchanged until the statement is reset (run() resets it before it returns).
  Statement& bind_static(int index, std::string_view text);
  Statement& bind_blob_static(int index, std::string_view bytes);
  Statement& bind_null(int index);

  // Steps once: true when a row is available, false when the statement is done.
  Result<bool> step();
  // Steps to the end (for statements without rows) and resets.
  Result<void> run();
  // Resets and clears the bindings, so the statement can run again.
  void reset();

  std::int64_t column_int(int col) const;
  double column_double(int col) const;
  std::string column_text(int col) const;
  std::string column_blob(int col) const;
  bool column_is_null(int col) const;
  bool column_type_is_text(int col) const;
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int column_type(int col) const;
  int column_count() const;
  // The column's name as the statement gives it (its alias, or the expression's text).
  std::string column_name(int col) const;

 private:
  friend class Connection;
  friend class StatementLease;
  Statement(Connection* conn, sqlite3_stmt* stmt) : conn_(conn), stmt_(stmt) {}
  // A bind error (an index out of range, out of memory) is kept and reported by step().
  void note_bind(int rc);

  Connection* conn_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  int bind_rc_ = 0;
  bool leased_ = false;  // a cached statement that a live StatementLease holds
};

// A statement borrowed from a connection's cache; it is reset when the lease ends, so a
// half-stepped query never keeps a read snapshot open on the connection. While the lease
// lives the cache neither evicts the statement nor hands it out again.
class StatementLease {
 public:
  StatementLease(StatementLease&& o) noexcept : st_(std::exchange(o.st_, nullptr)) {}
  StatementLease& operator=(StatementLease&&) = delete;
  ~StatementLease();
  Statement* operator->() const { return st_; }
  Statement& operator*() const { return *st_; }

 private:
  friend class Connection;
  explicit StatementLease(Statement* st) : st_(st) { st_->leased_ = true; }

  Statement* st_;
};

class Connection {
 public:
  enum class OpenMode {
    kReadWriteCreate,  // read-write, creating a missing file
    kReadOnly,         // read-only; the file is never created
  };

  static Result<Connection> open(const std::filesystem::path& path, OpenMode mode);

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  // Runs a batch of statements one after the other; the first error ends it.
  Result<void> exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);
  // A prepared statement from the connection's cache, reset and with no bindings. The cache
  // keeps the 16 most recently used statements, and beyond them every one that is leased:
  // it grows while more leases are live and shrinks back as they end. A second lease of the
  // same text while the first is live gets a statement of its own.
  Result<StatementLease> cached(std::string_view sql);

  std::int64_t last_insert_rowid() const;
  int changes() const;
  // True while an explicit transaction is open.
  bool in_transaction() const;
  // The connection's current error as an Error, prefixed by `what` when not empty.
  Error last_error(std::string_view what = {}) const;

  sqlite3* raw() const { return db_; }

  // The conversation map of the searches on this connection (conv_map.h); like the statement
  // cache it belongs to the connection, since only this connection's snapshot tells whether
  // it is current. Made empty on first use.
  ConvMap& conv_map();

 private:
  friend class StatementLease;
  explicit Connection(sqlite3* db);
  void close();
  // Drops the least recently used statements that no lease holds until at most 16 are left.
  void trim_cache();

  sqlite3* db_ = nullptr;
  std::list<std::pair<std::string, Statement>> cache_;  // most recently used first
  std::unique_ptr<ConvMap> conv_map_;
};

// A scoped transaction: begun on creation, rolled back when it ends without commit(). So a
// holder that returns early on an error never leaves half-done work for the next holder.
class Transaction {
 public:
  enum class Mode { kDeferred, kImmediate };

  static Result<Transaction> begin(Connection& conn, Mode mode = Mode::kDeferred);
  Transaction(Transaction&& o) noexcept : conn_(std::exchange(o.conn_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  Result<void> commit();

 private:
  explicit Transaction(Connection* conn) : conn_(conn) {}
  Connection* conn_;  // nullptr once committed or rolled back
};

// Runs `body` in a transaction: commits when it answers a value, rolls back on an error.
template <class F>
auto in_transaction(Connection& conn, Transaction::Mode mode, F&& body) -> decltype(body()) {
  auto tx = TOVREL_TRY(Transaction::begin(conn, mode));
  auto result = body();
  if (!result) return result;
  TOVREL_TRY(tx.commit());
  return result;
}

}  // namespace tovrel::db
