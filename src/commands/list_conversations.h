#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "db/handle.h"
#include "lib/error.h"
#include "lib/json_writer.h"

namespace tovrel::commands {

// The arguments of one list_conversations call.
struct ListRequest {
  std::string view;
  std::optional<std::int64_t> account;
  std::string query;
  std::optional<std::uint64_t> limit;

  bool operator==(const ListRequest&) const = default;
};

// One list answer computed before the page asks for it: at start the page's first call is
// the inbox, and computing it while the page loads takes it off the page's first paint.
// The first list call after it takes the answer if it has the same arguments and the answer
// is still the very one that call would compute: no other connection has committed since it
// was read (SQLite's data_version) and no snooze has ended in between. Any other case, and
// every later call, computes its answer then.
class ListAhead {
 public:
  // Computes `request`'s answer as at `now` (seconds) unless a list call has already come; a
  // failure is logged and leaves nothing to take.
  void compute(db::DbHandle& reader, const ListRequest& request, std::int64_t now);
  // For the first list call only: the computed answer when it is `request`'s and still the
  // one `conn` (the reader connection, held by the caller) reads at `now`.
  std::optional<JsonText> take(db::Connection& conn, const ListRequest& request, std::int64_t now);

 private:
  struct Computed {
    ListRequest request;
    std::int64_t data_version = 0;
    std::int64_t now = 0;
    JsonText answer;
  };
  std::mutex mu_;
  bool asked_ = false;  // the first list call came
  std::optional<Computed> computed_;
};

// The conversation list of a view (convs/conv_list.h), read while holding the reader
// connection; `limit` none means 100. Answered as its JSON text (json_shapes.h), written
// without a tree.
Result<JsonText> list_conversations(db::DbHandle& reader, std::string_view view, std::optional<std::int64_t> account,
                                    std::string_view query, std::optional<std::uint64_t> limit);
// The same at `now`, answered from `ahead` when it holds this call's answer.
Result<JsonText> list_conversations(db::DbHandle& reader, ListAhead& ahead, const ListRequest& request,
                                    std::int64_t now);

}  // namespace tovrel::commands
