/*
 * Reads columns of the row a statement currently stands on, so a call belongs after a step() that
 * answered true. Each read checks the stored type before it fetches the value, because SQLite's
 * accessors may convert the value in place. The optional variants answer none for NULL and hold
 * any other value to the same strict check.
 */
#include "db/column_reader.h"

#include <sqlite3.h>

#include <fmt/format.h>

namespace tovrel::db {
const char* sqlite_type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

Error ColumnReader::mismatch(int col) const {
  return Error::make(fmt::format("column {} ({}) has the wrong type: {}", col, row_.column_name(col),
                                 sqlite_type_name(row_.column_type(col))));
}

// Exact match only: a stored 1.0 is Real and gives an error, not 1.
Result<std::int64_t> ColumnReader::integer(int col) const {
  if (row_.column_type(col) != SQLITE_INTEGER) return std::unexpected(mismatch(col));
  return row_.column_int(col);
}

Result<std::optional<std::int64_t>> ColumnReader::optional_integer(int col) const {
  if (row_.column_type(col) == SQLITE_NULL) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(TOVREL_TRY(integer(col)));
}

Result<bool> ColumnReader::flag(int col) const { return TOVREL_TRY(integer(col)) != 0; }

Result<std::string> ColumnReader::text(int col) const {
  if (row_.column_type(col) != SQLITE_TEXT) return std::unexpected(mismatch(col));
  return row_.column_text(col);
}

// NULL must be caught first, since text() would report it as a mismatch.
Result<std::optional<std::string>> ColumnReader::optional_text(int col) const {
  if (row_.column_type(col) == SQLITE_NULL) return std::optional<std::string>();
  return std::optional<std::string>(TOVREL_TRY(text(col)));
}

Result<std::optional<std::string>> ColumnReader::optional_blob(int col) const {
  const int type = row_.column_type(col);
  if (type == SQLITE_NULL) return std::optional<std::string>();
  if (type != SQLITE_BLOB) return std::unexpected(mismatch(col));
  return std::optional<std::string>(row_.column_blob(col));
}

}  // namespace tovrel::db
