// The base schema: one constant script run as a batch on every start, right after the
// writer's pragmas. Every statement carries IF NOT EXISTS, so on an existing store it changes
// nothing; later columns, tables and indexes are added by the migrations.
#pragma once

#include <string_view>

#include "db/connection.h"

namespace tovrel::db {

// The script itself (3,615 bytes).
extern const std::string_view kBaseSchema;

// Runs the base script. The first failing statement ends it; those before it stay applied.
Result<void> create_base_schema(Connection& conn);

}  // namespace tovrel::db
