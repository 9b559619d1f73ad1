// The composer's three draft commands.
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "db/handle.h"
#include "drafts/draft.h"
#include "engine/registry.h"
#include "lib/error.h"

namespace tovrel::commands {

// Stores the draft and queues its upload (drafts/draft_store.h) under the write lock, then
// wakes the sending account's engine; answers the draft id.
Result<std::int64_t> save_draft(db::DbHandle& db, engine::Registry& engines, const drafts::Draft& draft);
// The stored draft, or none when there is no such row or its JSON cannot be read.
Result<std::optional<drafts::Draft>> get_draft(db::DbHandle& reader, std::int64_t id);
// Removes the draft and queues the removal of its server copy; the engine is not woken.
Result<void> delete_draft(db::DbHandle& db, std::int64_t id);

}  // namespace tovrel::commands
