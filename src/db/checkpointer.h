// Checkpoints of the writer's write-ahead log, mostly on a thread of their own.
//
// SQLite copies the WAL into the database (a checkpoint, with its disk syncs) inside the commit
// that makes the WAL pass 1000 pages. That commit runs under the store's write lock, so every
// command waiting for the lock waited for the copy too, and a long first synchronisation paid
// for it in its writer's time. Instead the writer's commits tell this thread how long the WAL
// has grown, and the thread copies it through a connection of its own (PASSIVE: it copies what
// no reader still needs and never blocks the writer, which goes on appending). A WAL starts
// afresh only when a transaction begins with all of it copied, which a writer that never rests
// would not see; so a commit that finds the thread idle with only a few pages left uncopied
// copies those itself, and the next transaction starts the WAL from its beginning. Should the
// thread fall behind by far (a reader keeps it from finishing), the committing writer waits for
// its copy and checkpoints itself, so the WAL stays bounded as before.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>

struct sqlite3;

namespace tovrel::db {

class Checkpointer {
 public:
  // WAL pages at which a checkpoint is due (SQLite's own default), and at which the writer
  // checkpoints within its commit after all.
  static constexpr int kDuePages = 1000;
  static constexpr int kWriterPages = 4 * kDuePages;
  // Pages left uncopied that the committing writer copies itself, to start the WAL afresh.
  static constexpr int kTailPages = 400;

  // Watches the commits of `writer` (an open connection to `path` in WAL mode) from now on;
  // the writer's own automatic checkpoints end. The connection must outlive this object.
  Checkpointer(sqlite3* writer, std::filesystem::path path);
  // Lets a running checkpoint finish and stops the thread; the writer checkpoints itself again.
  ~Checkpointer();
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

 private:
  // SQLite's hook after each commit of the writer, under the writer's lock: a signal, or the
  // writer's own checkpoint when the thread is far behind.
  static int on_commit(void* self, sqlite3* db, const char* schema, int pages);
  void run(std::stop_token stop);

  // Constant after construction.
  sqlite3* const writer_;
  const std::filesystem::path path_;

  // Copies what is left of the WAL on the writer's connection (inside its commit): once the
  // thread's copy in progress has ended when `wait`, else only when the thread is idle (then
  // answers false without copying).
  bool copy_here(sqlite3* db, const char* schema, bool wait);

  std::mutex mu_;
  std::condition_variable_any changed_;  // a checkpoint fell due, or one ended
  // Guarded by mu_.
  bool pending_ = false;      // a checkpoint is due
  bool running_ = false;      // the thread copies now
  bool writer_turn_ = false;  // the writer copies now; the thread waits
  // How often the WAL began afresh, as the writer's commits saw it (a commit leaves a shorter
  // WAL than the one before), and how many of the current WAL's pages the thread has copied:
  // a copy counts for the WAL it was made of only.
  std::uint64_t generation_ = 0;
  int copied_ = 0;
  int last_pages_ = 0;   // the WAL's length after the last commit
  std::jthread thread_;  // started at the first due checkpoint; last, so it stops first
};

}  // namespace tovrel::db
