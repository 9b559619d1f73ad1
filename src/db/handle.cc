#include "db/handle.h"

#include "lib/log.h"

namespace tovrel::db {

DbWriteGuard::DbWriteGuard(DbHandle& handle, std::optional<std::source_location> where)
    : handle_(handle), lock_(handle.mu_), where_(where), since_(now()) {}

DbWriteGuard::~DbWriteGuard() {
  Connection& conn = handle_.conn_;
  if (conn.raw() != nullptr && conn.in_transaction()) {
    log::warn(log::kDb, "rolling back a transaction left open{}",
              where_ ? fmt::format(" at {}:{}", where_->file_name(), where_->line()) : "");
    roll_back(conn, "a transaction left open");
  }
  if (where_) {
    auto held = now() - since_;
    const std::int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(held).count();
    for (std::int64_t longest = handle_.longest_hold_us_.load(std::memory_order_relaxed);
         us > longest && !handle_.longest_hold_us_.compare_exchange_weak(longest, us, std::memory_order_relaxed);) {
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(held).count();
    if (ms >= kSlowHold.count() && log::enabled(log::Level::kInfo)) {
      log::info(log::kDb, "database write lock held {} ms at {}:{}", ms, where_->file_name(), where_->line());
    }
  }
}

namespace {

Result<Connection> open_with(const std::filesystem::path& db_path, std::string_view pragmas) {
  auto conn = TOVREL_TRY(Connection::open(db_path, Connection::OpenMode::kReadWriteCreate));
  auto r = conn.exec(pragmas);
  if (!r) return std::unexpected(std::move(r).error().context("could not configure the store"));
  return conn;
}

}  // namespace

Result<std::shared_ptr<DbHandle>> open_writer(const std::filesystem::path& db_path) {
  // The wait for a busy store comes first: switching to WAL takes a lock too, and another
  // connection (a reader, a program that is still closing) may hold one for a moment.
  auto conn =
      TOVREL_TRY(open_with(db_path, "PRAGMA busy_timeout=5000; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"));
  return std::make_shared<DbHandle>(std::move(conn), db_path);
}

Result<std::shared_ptr<DbHandle>> open_reader(const std::filesystem::path& db_path) {
  // The lists, counts and threads of a large store read the same index and summary pages
  // call after call; a page cache of 64 MiB (SQLite's default is 2 MiB) keeps them in memory
  // instead of reading them from the file again each time.
  return std::make_shared<DbHandle>(
      TOVREL_TRY(open_with(db_path, "PRAGMA busy_timeout=5000; PRAGMA query_only=1; PRAGMA cache_size=-65536;")));
}

}  // namespace tovrel::db
