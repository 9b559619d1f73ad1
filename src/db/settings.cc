/*
 * Reads and writes text settings and turns two of them, the preferences and the image senders,
 * from JSON into values. The readers go through get_setting and replace whatever is missing or
 * broken with a default, so their callers have no error to handle; set_setting does report
 * failure.
 */
#include "db/settings.h"

namespace tovrel::db {

std::optional<std::string> get_setting(Connection& conn, std::string_view key) {
  auto st = conn.cached("SELECT value FROM settings WHERE key=?1");
  if (!st) return std::nullopt;
  auto row = (*st)->bind(1, key).step();
  // No row, any error, and a value stored as anything but text all count as absent.
  if (!row || !*row || !(*st)->column_type_is_text(0)) return std::nullopt;
  return (*st)->column_text(0);
}

// The upsert relies on `key` being the primary key, so a key keeps a single row.
Result<void> set_setting(Connection& conn, std::string_view key, std::string_view value) {
  auto st = TOVREL_TRY(
      conn.cached("INSERT INTO settings(key,value) VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value"));
  return st->bind(1, key).bind(2, value).run();
}

nlohmann::json load_stored_prefs(Connection& conn) {
  auto text = get_setting(conn, "prefs");
  if (!text) return nullptr;
  // With exceptions off, broken text gives a discarded value, which is turned into null here so
  // that callers test for one thing.
  auto doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  return doc.is_discarded() ? nlohmann::json(nullptr) : doc;
}

// Defaults fill absent members and do not correct present ones: {"tray":false} keeps its false and
// gains stats and keep. Nothing is written back to the store.
nlohmann::json load_prefs(Connection& conn) {
  nlohmann::json prefs = load_stored_prefs(conn);
  if (!prefs.is_object()) prefs = nlohmann::json::object();
  if (!prefs.contains("stats")) prefs["stats"] = true;
  if (!prefs.contains("tray")) prefs["tray"] = true;
  if (!prefs.contains("keep")) prefs["keep"] = "all";
  return prefs;
}

bool pref_switched_off(const nlohmann::json& prefs, std::string_view key) {
  if (!prefs.is_object()) return false;
  auto it = prefs.find(key);
  // The type test comes first because get<bool>() throws on other types; 0 or "false" therefore
  // counts as on.
  return it != prefs.end() && it->is_boolean() && !it->get<bool>();
}

std::set<std::string> load_img_allow(Connection& conn) {
  auto text = get_setting(conn, "img_allow");
  if (!text) return {};
  auto doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_array()) return {};
  std::set<std::string> out;
  for (const auto& v : doc) {
    // One entry that is not text empties the whole set, so a damaged list allows no sender at all.
    if (!v.is_string()) return {};
    out.insert(v.get<std::string>());
  }
  return out;
}

}  // namespace tovrel::db
