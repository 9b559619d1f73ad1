// Label creation: the typed name becomes the account's server mailbox name, recorded locally
// at once so it can be applied, with a `create` op for the server.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/connection.h"

namespace tovrel::actions {

// The label name the user typed, trimmed of white space and then of slashes at both ends;
// "Give the label a name" when nothing is left.
Result<std::string> clean_label_name(std::string_view typed);

// Inside the caller's transaction: answers the server name, and whether a new mailbox row and
// `create` op were written (an existing mailbox of the same name in any ASCII case is reused).
// "account not found", with nothing written, when the account does not exist.
struct LabelOutcome {
  std::string name;
  bool created = false;
};
Result<LabelOutcome> create_label(db::Connection& conn, std::int64_t account, std::string_view cleaned);

}  // namespace tovrel::actions
