// The settings table: text values under a few keys ("prefs", "img_allow", "usage_ping").
// Reads never fail: a missing key, an unreadable store or a broken value read as absent.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/connection.h"

namespace tovrel::db {

std::optional<std::string> get_setting(Connection& conn, std::string_view key);
// Inserts or replaces one value. The caller holds the write lock.
Result<void> set_setting(Connection& conn, std::string_view key, std::string_view value);

// The preferences object as stored, with `stats` true, `tray` true and `keep` "all" added
// when absent. A missing, unparsable or non-object value gives just those three.
nlohmann::json load_prefs(Connection& conn);
// The stored preferences text parsed, without defaults; null when absent or unparsable.
nlohmann::json load_stored_prefs(Connection& conn);

// Whether `prefs` is an object whose member `key` is the JSON value false. Any other value, a
// missing member or no preferences at all count as on.
bool pref_switched_off(const nlohmann::json& prefs, std::string_view key);

// The senders (lower-case addresses) whose remote images are always shown. Anything but a
// JSON array of texts reads as the empty set.
std::set<std::string> load_img_allow(Connection& conn);

}  // namespace tovrel::db
