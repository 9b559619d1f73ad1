#include "db/checkpointer.h"

#include <sqlite3.h>

#include <optional>
#include <system_error>
#include <utility>

#include "db/connection.h"
#include "lib/log.h"

namespace tovrel::db {

Checkpointer::Checkpointer(sqlite3* writer, std::filesystem::path path) : writer_(writer), path_(std::move(path)) {
  // The hook replaces SQLite's automatic checkpoint, which is a hook of the same place.
  sqlite3_wal_hook(writer_, &Checkpointer::on_commit, this);
}

Checkpointer::~Checkpointer() {
  sqlite3_wal_autocheckpoint(writer_, kDuePages);  // takes the hook back
  if (thread_.joinable()) {
    thread_.request_stop();
    changed_.notify_all();
    thread_.join();
  }
}

bool Checkpointer::copy_here(sqlite3* db, const char* schema, bool wait) {
  {
    std::unique_lock lock(mu_);
    if (running_ && !wait) return false;
    writer_turn_ = true;
    changed_.wait(lock, [&] { return !running_; });
  }
  // As SQLite's own automatic checkpoint does it; a failure here is no failure of the commit.
  int wal = 0, done = 0;
  const int rc = sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, &wal, &done);
  {
    std::lock_guard lock(mu_);
    writer_turn_ = false;
    if (rc == SQLITE_OK && wal == done) copied_ = 0;  // the next transaction starts the WAL afresh
  }
  changed_.notify_all();
  return true;
}

int Checkpointer::on_commit(void* context, sqlite3* db, const char* schema, int pages) {
  auto* self = static_cast<Checkpointer*>(context);
  int copied = 0;
  {
    std::lock_guard lock(self->mu_);
    if (pages < self->last_pages_) {  // the WAL began afresh: nothing of it is copied yet
      ++self->generation_;
      self->copied_ = 0;
    }
    self->last_pages_ = pages;
    copied = self->copied_;
  }
  if (pages < kDuePages) return SQLITE_OK;
  if (pages >= kWriterPages) {
    self->copy_here(db, schema, /*wait=*/true);
    return SQLITE_OK;
  }
  if (pages - copied <= kTailPages && self->copy_here(db, schema, /*wait=*/false)) return SQLITE_OK;
  {
    std::lock_guard lock(self->mu_);
    self->pending_ = true;
    if (!self->thread_.joinable()) {
      try {
        self->thread_ = std::jthread([self](std::stop_token stop) { self->run(stop); });
      } catch (const std::system_error& e) {
        // No thread: the writer checkpoints within its commits once the WAL is long.
        log::warn(log::kDb, "could not start the checkpoint thread: {}", e.what());
      }
    }
  }
  self->changed_.notify_all();
  return SQLITE_OK;
}

void Checkpointer::run(std::stop_token stop) {
  std::optional<Connection> conn;
  bool warned = false;
  std::uint64_t generation = 0;  // of the WAL the running checkpoint copies
  while (true) {
    {
      std::unique_lock lock(mu_);
      if (!changed_.wait(lock, stop, [&] { return pending_ && !writer_turn_; })) return;
      pending_ = false;
    }
    if (!conn) {
      auto opened = Connection::open(path_, Connection::OpenMode::kReadWriteCreate);
      // The same syncs as the writer's (the database is synced after a checkpoint), and a
      // first look at the file, which opens its WAL.
      Result<void> ready = opened ? opened->exec("PRAGMA synchronous=NORMAL; SELECT count(*) FROM sqlite_schema;")
                                  : Result<void>(std::unexpected(opened.error()));
      if (!ready) {
        if (!std::exchange(warned, true)) log::warn(log::kDb, "checkpoints: {}", error_text(ready.error()));
        continue;  // the writer's own checkpoints keep the WAL bounded
      }
      conn = std::move(*opened);
    }
    {
      std::lock_guard lock(mu_);
      if (writer_turn_) {  // the writer came first; it copies what is there
        pending_ = true;
        continue;
      }
      running_ = true;
      generation = generation_;
    }
    // PASSIVE never waits: what a reader or the writer holds is copied the next time.
    int wal = 0, done = 0;
    const int rc = sqlite3_wal_checkpoint_v2(conn->raw(), "main", SQLITE_CHECKPOINT_PASSIVE, &wal, &done);
    {
      std::lock_guard lock(mu_);
      running_ = false;
      if (rc == SQLITE_OK && generation == generation_) copied_ = done;
    }
    changed_.notify_all();
  }
}

}  // namespace tovrel::db
