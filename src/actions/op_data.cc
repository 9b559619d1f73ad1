/*
 * Builds the JSON texts stored with queued operations and reads them back. The record functions
 * shape their objects and pass them to op_data_text, with row_list giving message rows one common
 * form. read_op_record goes the other way and checks a value's type before converting it, so
 * damaged text yields defaults instead of throwing; `toRole` alone is kept as raw JSON.
 */
#include "actions/op_data.h"

namespace tovrel::actions {

std::string op_data_text(const nlohmann::json& data) {
  // Message-IDs come from mail: bytes that are not UTF-8 are replaced instead of throwing.
  return data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// A missing UID is written as null, not left out, and `mid` always follows `id` in key order. The
// comma after the number keeps a search for `"id":12,` from matching row 123.
nlohmann::json row_list(const std::vector<MovedRow>& rows) {
  nlohmann::json list = nlohmann::json::array();
  for (const MovedRow& r : rows) {
    nlohmann::json uid = nullptr;
    if (r.uid) uid = *r.uid;
    list.push_back({{"id", r.id}, {"mid", r.mid}, {"uid", uid}});
  }
  return list;
}

}  // namespace

std::string move_record(std::string_view from_role, const std::vector<MovedRow>& rows, std::string_view to_role) {
  return op_data_text({{"fromRole", from_role}, {"rows", row_list(rows)}, {"toRole", to_role}});
}

std::string flag_record(const std::vector<MovedRow>& rows, const std::vector<std::int64_t>& changed) {
  return op_data_text({{"changed", changed}, {"rows", row_list(rows)}});
}

std::string rows_record(const std::vector<MovedRow>& rows) { return op_data_text({{"rows", row_list(rows)}}); }

std::string snooze_record(std::string_view label, std::string_view thread, std::optional<std::int64_t> until) {
  nlohmann::json u = nullptr;
  if (until) u = *until;
  return op_data_text({{"label", label}, {"thread", thread}, {"until", u}});
}

namespace {

std::string text_or(const nlohmann::json& obj, const char* key, std::string fallback) {
  auto it = obj.find(key);
  if (it != obj.end() && it->is_string()) return it->get<std::string>();
  return fallback;
}

}  // namespace

OpRecord read_op_record(std::string_view data) {
  OpRecord out;
  // With exceptions off, broken text parses to a discarded value, which is no object and so is
  // replaced by an empty one.
  nlohmann::json j = nlohmann::json::parse(data, nullptr, false);
  if (!j.is_object()) j = nlohmann::json::object();
  out.from_role = text_or(j, "fromRole", "inbox");
  out.thread = text_or(j, "thread", "");
  out.label = text_or(j, "label", "");
  if (auto it = j.find("toRole"); it != j.end()) out.to_role = *it;
  if (auto it = j.find("until"); it != j.end() && it->is_number_integer()) {
    // The parser holds non-negative integers as unsigned, so a value above INT64_MAX would turn
    // negative in the conversion: 9223372036854775808 is dropped and `until` stays empty.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      // out of range: none
    } else {
      out.until = it->get<std::int64_t>();
    }
  }
  if (auto changed = j.find("changed"); changed != j.end() && changed->is_array()) {
    for (const auto& c : *changed) {
      const bool too_big = c.is_number_unsigned() && c.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX);
      if (c.is_number_integer() && !too_big) out.changed.push_back(c.get<std::int64_t>());
    }
  }
  auto rows = j.find("rows");
  if (rows == j.end() || !rows->is_array()) return out;
  out.has_rows = true;
  // An entry that is no object still adds a row, with id 0 and role "archive", so `rows` stays as
  // long as the stored list.
  for (const auto& r : *rows) {
    RecordRow row;
    row.role = "archive";
    if (r.is_object()) {
      if (auto id = r.find("id");
          id != r.end() && id->is_number_integer() &&
          !(id->is_number_unsigned() && id->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))) {
        row.id = id->get<std::int64_t>();
      }
      // Null or a negative number leaves the UID empty.
      if (auto uid = r.find("uid"); uid != r.end() && uid->is_number_unsigned()) {
        row.uid = static_cast<std::uint32_t>(uid->get<std::uint64_t>());
      }
      if (auto mid = r.find("mid"); mid != r.end() && mid->is_string()) row.mid = mid->get<std::string>();
      row.role = text_or(r, "role", "archive");
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

}  // namespace tovrel::actions
