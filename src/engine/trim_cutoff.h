// The date before which stored messages keep only their text, from the `keep` preference.
#pragma once

#include <cstdint>
#include <optional>

#include "db/handle.h"

namespace tovrel::engine {

// Reads the stored preferences under the write lock; none when everything is kept.
std::optional<std::int64_t> trim_cutoff(db::DbHandle& db);

}  // namespace tovrel::engine
