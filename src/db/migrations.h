// The additive schema steps run on every start after the base script. There is no version
// number: the presence of each column, table and index is the only state, and each step
// changes the store only when what it adds is missing.
#pragma once

#include <string_view>

#include "db/connection.h"

namespace tovrel::db {

// Adds `column` with `declaration` to `table` when pragma_table_info lacks it. The three names
// are constants of the program; nothing from outside reaches the statements.
Result<void> add_column_if_missing(Connection& conn, std::string_view table, std::string_view column,
                                   std::string_view declaration);

// The twelve column additions, in their fixed order.
Result<void> add_missing_columns(Connection& conn);

// Creates msg_refs with its index and, on the start that creates it, fills it from the stored
// mail. Creation and fill are one transaction, so a failed fill is tried again next start.
Result<void> ensure_msg_refs(Connection& conn);

// The seven message indexes added after the base script.
Result<void> create_message_indexes(Connection& conn);

Result<void> create_templates_table(Connection& conn);

// The index behind the engine's "earliest pending row of an account" question.
Result<void> create_ops_index(Connection& conn);

// Rebuilds an outbox whose ids SQLite may hand out again (a plain INTEGER PRIMARY KEY reuses
// the highest id once its row is gone) as one with AUTOINCREMENT, keeping every row and its id.
// Nothing changes when the table already has it.
Result<void> ensure_outbox_autoincrement(Connection& conn);

// Every schema step of a start, in order: base script, columns, msg_refs, indexes, the ops index, the
// summary table with its triggers, templates, the outbox's ids. The first error ends the list.
Result<void> prepare_schema(Connection& conn);

}  // namespace tovrel::db
