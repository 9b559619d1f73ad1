/*
 * Runs SQL through the SQLite C API: a caller prepares or leases a statement, binds its
 * parameters, steps it and reads the columns. Binding reports nothing at once; the first error
 * waits in the statement until step(). Cached statements point back to their connection for error
 * texts and cache trimming, so moving a connection repoints them and closing it finalises them
 * first. Transactions are plain exec() calls, and SQLite's own autocommit state tells whether
 * there is still something to roll back.
 */
#include "db/connection.h"

#include "db/conv_map.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include "lib/log.h"

namespace tovrel::db {
namespace {

constexpr std::size_t kStatementCache = 16;

}  // namespace

// ---- Statement ----

Statement& Statement::operator=(Statement&& o) noexcept {
  // The old handle is finalised before the new one is taken, or it would leak; on self-assignment
  // that would destroy the statement being kept.
  if (this != &o) {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    conn_ = o.conn_;
    stmt_ = std::exchange(o.stmt_, nullptr);
    bind_rc_ = o.bind_rc_;
    leased_ = o.leased_;
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

void Statement::note_bind(int rc) {
  // The first error wins, so a later successful bind in the same chain cannot hide it.
  if (rc != SQLITE_OK && bind_rc_ == SQLITE_OK) bind_rc_ = rc;
}

Statement& Statement::bind(int index, std::int64_t value) {
  note_bind(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so a temporary may be passed. A
  // view whose data pointer is null binds NULL, not the empty text.
  note_bind(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind_blob(int index, std::string_view bytes) {
  note_bind(sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
  return *this;
}

Statement& Statement::bind_static(int index, std::string_view text) {
  note_bind(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind_blob_static(int index, std::string_view bytes) {
  note_bind(sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_STATIC));
  return *this;
}

Statement& Statement::bind_null(int index) {
  note_bind(sqlite3_bind_null(stmt_, index));
  return *this;
}

Result<bool> Statement::step() {
  // A failed bind ends the call before sqlite3_step, so the statement does not run with a
  // parameter left at NULL. Reporting the error also clears it.
  if (bind_rc_ != SQLITE_OK) {
    int rc = std::exchange(bind_rc_, SQLITE_OK);
    return fail(fmt::format("binding a parameter failed: {}", sqlite3_errstr(rc)));
  }
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The message is taken before the reset, as it belongs to the connection and later calls on it
  // may replace it.
  Error e = conn_->last_error();
  sqlite3_reset(stmt_);
  return std::unexpected(std::move(e));
}

Result<void> Statement::run() {
  while (true) {
    auto r = step();
    if (!r) {
      // Resetting on failure too drops the bindings, so no pointer from bind_static() outlives the
      // call.
      reset();
      return std::unexpected(std::move(r).error());
    }
    if (!*r) break;
  }
  reset();
  return {};
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps the bound values; without this call a reused statement would still carry
  // those of its last run.
  sqlite3_clear_bindings(stmt_);
  bind_rc_ = SQLITE_OK;
}

double Statement::column_double(int col) const { return sqlite3_column_double(stmt_, col); }

std::int64_t Statement::column_int(int col) const { return sqlite3_column_int64(stmt_, col); }

std::string Statement::column_text(int col) const {
  // The text is fetched before its size, since the fetch may convert the value and change its byte
  // count. NULL comes back as the empty string; the explicit size keeps embedded zero bytes.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (p == nullptr) return {};
  return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::string Statement::column_blob(int col) const {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
  if (p == nullptr) return {};
  return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

bool Statement::column_is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

bool Statement::column_type_is_text(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_TEXT; }

int Statement::column_type(int col) const { return sqlite3_column_type(stmt_, col); }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int col) const {
  const char* name = sqlite3_column_name(stmt_, col);
  return name != nullptr ? name : "";
}

// ---- StatementLease ----

StatementLease::~StatementLease() {
  if (st_ == nullptr) return;
  // The mark is cleared before trimming, or this statement could not be evicted. Trimming may
  // destroy it, so st_ is not used afterwards.
  st_->reset();
  st_->leased_ = false;
  st_->conn_->trim_cache();
}

// ---- Connection ----

Result<Connection> Connection::open(const std::filesystem::path& path, OpenMode mode) {
  // No SQLite mutex: the owner serialises every use of the connection.
  int flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  flags |= mode == OpenMode::kReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails. Its message is copied before the
    // handle is closed.
    std::string msg = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return std::unexpected(Error::make(msg).context(fmt::format("could not open {}", path.string())));
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Connection::Connection(Connection&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)), cache_(std::move(o.cache_)), conv_map_(std::move(o.conv_map_)) {
  // The list's nodes survive the move, so live leases stay valid, but each statement still names
  // the old object and would take errors and trim the cache there.
  for (auto& [sql, st] : cache_) st.conn_ = this;
}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    close();
    db_ = std::exchange(o.db_, nullptr);
    cache_ = std::move(o.cache_);
    conv_map_ = std::move(o.conv_map_);
    for (auto& [sql, st] : cache_) st.conn_ = this;
  }
  return *this;
}

Connection::Connection(sqlite3* db) : db_(db) {}

Connection::~Connection() { close(); }

ConvMap& Connection::conv_map() {
  if (!conv_map_) conv_map_ = std::make_unique<ConvMap>();
  return *conv_map_;
}

void Connection::close() {
  conv_map_.reset();
  cache_.clear();  // statements are finalised before the connection goes
  // With sqlite3_close_v2, a statement from prepare() that a caller still holds only delays the
  // release of the handle until it is finalised.
  if (db_ != nullptr) sqlite3_close_v2(std::exchange(db_, nullptr));
}

Result<void> Connection::exec(std::string_view sql) {
  // sqlite3_exec needs a terminating zero, which a string_view does not promise.
  std::string text(sql);
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    std::string m = msg != nullptr ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
    return fail(std::move(m));
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The tail pointer is null, so only the first statement of the text is compiled and the rest is
  // ignored; batches go through exec().
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), 0, &stmt, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(last_error());
  return Statement(this, stmt);
}

Result<StatementLease> Connection::cached(std::string_view sql) {
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    // A leased entry with the same text is passed over, so two live leases never share one cursor;
    // the search may then end in a second entry for that text.
    if (it->first == sql && !it->second.leased_) {
      cache_.splice(cache_.begin(), cache_, it);
      cache_.front().second.reset();
      return StatementLease(&cache_.front().second);
    }
  }
  auto st = TOVREL_TRY(prepare(sql));
  cache_.emplace_front(std::string(sql), std::move(st));
  // The lease must exist before trimming. With 16 leased entries the new one is the 17th and the
  // only one free, so trimming would otherwise erase it under the caller.
  StatementLease lease(&cache_.front().second);
  trim_cache();
  return lease;
}

void Connection::trim_cache() {
  // List nodes never move, so the statements that leases point at stay where they are.
  for (auto it = cache_.end(); cache_.size() > kStatementCache && it != cache_.begin();) {
    --it;
    // erase() answers the following entry, and the next decrement moves on to the one before. With
    // 18 entries and the last leased, the 17th and 16th go and 16 remain.
    if (!it->second.leased_) it = cache_.erase(it);
  }
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

int Connection::changes() const { return sqlite3_changes(db_); }

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

Error Connection::last_error(std::string_view what) const {
  Error e = Error::make(sqlite3_errmsg(db_));
  if (what.empty()) return e;
  return std::move(e).context(std::string(what));
}

// ---- Transaction ----

Result<Transaction> Transaction::begin(Connection& conn, Mode mode) {
  // BEGIN IMMEDIATE takes the write lock here, so a busy database fails now and not at the first
  // write. SQLite does not nest BEGIN, so this fails inside an open transaction.
  TOVREL_TRY(conn.exec(mode == Mode::kImmediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"));
  return Transaction(&conn);
}

void roll_back(Connection& conn, std::string_view what) {
  if (auto r = conn.exec("ROLLBACK"); !r) {
    log::warn(log::kDb, "rolling back {} failed: {}", what, error_text(r.error()));
  }
}

Transaction::~Transaction() {
  // Rolls back what was not committed; an error here leaves nothing more to undo but the log.
  if (conn_ != nullptr && conn_->in_transaction()) roll_back(*conn_, "an unfinished transaction");
}

Result<void> Transaction::commit() {
  // Ownership is given up first, so the destructor does nothing and a second commit() gets an
  // error.
  Connection* conn = std::exchange(conn_, nullptr);
  if (conn == nullptr) return fail("the transaction has already ended");
  auto r = conn->exec("COMMIT");
  // A COMMIT that fails, for instance because the database is busy, can leave the transaction
  // open; other errors make SQLite roll back by itself, hence the check. The caller gets the
  // commit's error, not that of the rollback.
  if (!r && conn->in_transaction()) roll_back(*conn, "a failed commit");
  return r;
}

}  // namespace tovrel::db
