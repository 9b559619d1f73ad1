// A real store in a temporary folder for the store tests, with small query helpers.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/connection.h"
#include "harness/temp_dir.h"

namespace tovrel::db::testing {

// Every schema object with its SQL, one per line in a stable order.
inline std::string schema_dump(Connection& conn) {
  auto st = conn.prepare("SELECT type, name, sql FROM sqlite_master ORDER BY type, name");
  if (!st) return "error: " + error_text(st.error());
  std::string out;
  while (st->step().value_or(false))
    out += st->column_text(0) + " " + st->column_text(1) + ": " + st->column_text(2) + "\n";
  return out;
}

// The rows of a query, each as its columns joined by "|", rows joined by "\n".
inline std::string query_rows(Connection& conn, const std::string& sql) {
  auto st = conn.prepare(sql);
  if (!st) return "error: " + error_text(st.error());
  std::string out;
  while (true) {
    auto more = st->step();
    if (!more) return "error: " + error_text(more.error());
    if (!*more) break;
    if (!out.empty()) out += "\n";
    for (int c = 0; c < st->column_count(); ++c) {
      if (c > 0) out += "|";
      out += st->column_is_null(c) ? "NULL" : st->column_text(c);
    }
  }
  return out;
}

struct TempStore {
  tovrel::testing::TempDir dir;
  Connection conn = Connection::open(dir / "mail.db", Connection::OpenMode::kReadWriteCreate).value();

  void exec(const std::string& sql) {
    auto r = conn.exec(sql);
    ASSERT_TRUE(r) << sql << ": " << error_text(r.error());
  }
  // The rows of a query, each as its columns joined by "|", rows joined by "\n".
  std::string rows(const std::string& sql) { return query_rows(conn, sql); }
  std::vector<std::string> columns(const std::string& table) {
    auto st = conn.prepare("SELECT name FROM pragma_table_info(?1)");
    st->bind(1, table);
    std::vector<std::string> out;
    while (st->step().value()) out.push_back(st->column_text(0));
    return out;
  }
};

}  // namespace tovrel::db::testing
