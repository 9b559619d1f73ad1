// Typed reads of one result row: a column whose stored type is not the one asked for is a
// store error naming the column, rather than a silent conversion (SQLite would read a text as
// 0 or a NULL as an empty text).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/connection.h"

namespace tovrel::db {

// "Integer", "Real", "Text", "Blob" or "Null" for a SQLITE_* type code, as error texts name them.
const char* sqlite_type_name(int type);

class ColumnReader {
 public:
  explicit ColumnReader(const Statement& row) : row_(row) {}

  Result<std::int64_t> integer(int col) const;
  Result<std::optional<std::int64_t>> optional_integer(int col) const;  // NULL gives none
  Result<bool> flag(int col) const;                                     // an integer; any value but 0 is true
  Result<std::string> text(int col) const;
  Result<std::optional<std::string>> optional_text(int col) const;
  Result<std::optional<std::string>> optional_blob(int col) const;

 private:
  // "column {n} ({name}) has the wrong type: {stored type}".
  Error mismatch(int col) const;
  const Statement& row_;
};

}  // namespace tovrel::db
