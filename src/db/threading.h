// Conversations: which thread a new message joins, and the reference rows (msg_refs) that let
// a later parent find the thread its replies started.
//
// A message joins, in this order of preference:
//  1. the thread of the first stored message (any folder of the same account) whose Message-ID
//     is one of its References, in header order, then one of its In-Reply-To ids;
//  2. the thread keyed by its own Message-ID, which a reply stored earlier started when this
//     message was the first id of the reply's References;
//  3. the thread of a stored message that referred to it (through msg_refs);
//  4. else a thread of its own, keyed by its first References id, else its first In-Reply-To
//     id, else its own Message-ID, so a reply that arrives before its parent is already filed
//     under the key the parent will find in step 2.
// Threads never cross accounts. Every lookup is one indexed query with LIMIT 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"

namespace tovrel::db {

// The thread key for a new message of `account`. The caller holds the write lock, so nothing
// changes between this choice and the insert that uses it.
Result<std::string> choose_thread(Connection& conn, std::int64_t account, std::string_view message_id,
                                  const std::vector<std::string>& refs, const std::vector<std::string>& in_reply_to);

// One msg_refs row per distinct id of `refs` and `in_reply_to` (in byte order), all naming
// `thread`. The first failure is returned; rows written before it stay to the caller's
// transaction.
Result<void> insert_message_refs(Connection& conn, std::int64_t account, const std::vector<std::string>& refs,
                                 const std::vector<std::string>& in_reply_to, std::string_view thread);

}  // namespace tovrel::db
