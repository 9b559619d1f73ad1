// The `data` texts of queued operations: one serializer for all of them, compact and with the
// keys of every object in ascending byte order. The sync's placeholder pruning, the removal of
// pending label rows and the replay's wait for an earlier move of the same copy look for
// `"id":N,` in these texts, so the shape is fixed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovrel::actions {

// nlohmann::json keeps object keys in a std::map, which orders them by bytes.
std::string op_data_text(const nlohmann::json& data);

// One message row of a move, copy or label record.
struct MovedRow {
  std::int64_t id = 0;               // the row after the operation
  std::string mid;                   // its Message-ID
  std::optional<std::uint32_t> uid;  // the source copy's UID before the operation
};

// {"fromRole":..,"rows":[{"id":..,"mid":..,"uid":..}],"toRole":..}
std::string move_record(std::string_view from_role, const std::vector<MovedRow>& rows, std::string_view to_role);
// The data of a `flag` op: {"changed":[row ids],"rows":[{"id":..,"mid":..,"uid":..}]}. `rows`
// are the chosen copies, so that the replay finds a copy whose earlier move has not landed yet
// once it has; `changed` are the rows whose flag the action really turned, which undo turns back.
std::string flag_record(const std::vector<MovedRow>& rows, const std::vector<std::int64_t>& changed);
// The data of a `purge` op that also names trash copies without UID: {"rows":[{"id","mid","uid"}]}.
// The replay finds them in the trash by Message-ID once the move that brings them there has landed.
std::string rows_record(const std::vector<MovedRow>& rows);
// {"label":..,"thread":..,"until":..}
std::string snooze_record(std::string_view label, std::string_view thread, std::optional<std::int64_t> until);

// What undo reads of a data text; anything that does not parse reads as the defaults.
struct RecordRow {
  std::int64_t id = 0;
  std::optional<std::uint32_t> uid;
  std::optional<std::string> mid;
  std::string role;  // hide rows: the earlier role ("archive" when missing)
};
struct OpRecord {
  std::vector<RecordRow> rows;
  bool has_rows = false;              // `rows` was there as a list
  std::vector<std::int64_t> changed;  // flag ops: the rows the action turned
  std::string from_role = "inbox";
  nlohmann::json to_role;  // as written (null when missing)
  std::string thread;
  std::string label;
  std::optional<std::int64_t> until;
};
OpRecord read_op_record(std::string_view data);

}  // namespace tovrel::actions
