#include "db/drafts.h"

#include "db/column_reader.h"

namespace tovrel::db {

Result<std::vector<std::string>> load_draft_texts(Connection& conn, std::optional<std::int64_t> account) {
  auto st = TOVREL_TRY(conn.cached("SELECT data FROM drafts WHERE (?1 IS NULL OR account_id=?1) ORDER BY updated DESC"));
  account ? st->bind(1, *account) : st->bind_null(1);
  std::vector<std::string> out;
  while (TOVREL_TRY(st->step())) {
    if (auto text = ColumnReader(*st).text(0)) out.push_back(std::move(*text));
  }
  return out;
}

}  // namespace tovrel::db
