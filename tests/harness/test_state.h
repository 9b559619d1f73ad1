// A shared state over a real store in a temporary folder, for tests of commands and tasks.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "db/migrations.h"
#include "harness/temp_dir.h"

namespace tovrel::testing {

struct TestState {
  TempDir dir;
  std::shared_ptr<AppState> state;

  TestState() {
    auto writer = db::open_writer(dir / "mail.db");
    EXPECT_TRUE(writer) << error_text(writer.error());
    {
      auto g = db::lock_db(**writer);
      auto r = db::prepare_schema(g.conn());
      EXPECT_TRUE(r) << error_text(r.error());
    }
    auto reader = db::open_reader(dir / "mail.db");
    state = std::make_shared<AppState>(*writer, *reader);
  }

  // The writer and the reader.
  db::DbHandle& db() { return *state->db; }
  db::DbHandle& reader() { return *state->db_reader; }
  // What an engine of this state uses, without hooks; made once.
  engine::EngineEnv& env() {
    if (env_ == nullptr) env_ = engine_env_of(*state);
    return *env_;
  }
  // The account's sync status as "state message", "" when it has none.
  std::string status_line(std::int64_t account) const {
    for (const auto& s : state->engines.statuses())
      if (s.acc == account) return s.state + " " + s.message;
    return "";
  }

  // Runs SQL on the writer under the write lock.
  void exec(const std::string& sql) {
    auto g = db::lock_db(*state->db);
    auto r = g->exec(sql);
    ASSERT_TRUE(r) << sql << ": " << error_text(r.error());
  }
  // The first column of the first row of a query on the writer, as text ("" for none).
  std::string value(const std::string& sql) {
    auto g = db::lock_db(*state->db);
    auto st = g->prepare(sql);
    if (!st) return "error: " + error_text(st.error());
    auto row = st->step();
    if (!row || !*row) return "";
    return st->column_is_null(0) ? "NULL" : st->column_text(0);
  }

 private:
  std::shared_ptr<engine::EngineEnv> env_;
};

}  // namespace tovrel::testing
